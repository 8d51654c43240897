#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "update/checker.h"
#include "update/update_sequence.h"

namespace orvalis::update {
namespace {

using test::Md5Hex;

class CheckFilesTest : public test::IdleJobTest {
 protected:
  // The digest comes from `content` while `size` is given separately, so a test makes an entry
  // stale by leaving the file out or writing other content, and uses distinct sizes to show which
  // entries were counted.
  static File Entry(const std::u16string& path, const std::string& content, int64_t size,
                    double timestamp = 1.0, bool critical = false, bool once = false) {
    File entry(critical, once, path, Md5Hex(content), size, 0);
    entry.timestamp = timestamp;
    return entry;
  }

  // The check step as the update sequence runs it: `files` becomes the stale entries.
  void Check(WorkList& files, int mode, double storedStamp) {
    const WorkList listed = files;
    files = CheckFiles(*job_, job_->Display(), listed, mode, storedStamp,
                       job_->Transfer().bytes.totalSize);
  }

  std::vector<std::u16string> Paths(const WorkList& files) {
    std::vector<std::u16string> paths;
    for (const File& f : files) paths.push_back(f.path);
    return paths;
  }

  test::RecordingPresenter boxes_;
};

TEST_F(CheckFilesTest, JudgesEachKindOfEntryAndPutsCriticalOnesFirst) {
  test::WriteFile(Local("same"), "same");
  test::WriteFile(Local("changed"), "changed");
  test::WriteFile(Local("old"), "anything");
  test::WriteFile(Local("once"), "player's");
  test::WriteFile(Local("both"), "player's");
  WorkList files = {
      Entry(u"missing", "m", 3),
      Entry(u"old", "x", 5, /*timestamp=*/2.0),            // stamp not newer: trusted
      Entry(u"new", "x", 7, 9.0),                          // missing anyway
      Entry(u"same", "same", 11, 1.0, /*critical=*/true),  // digest matches
      Entry(u"changed", "other", 13, 1.0, true),           // digest differs
      Entry(u"once", "x", 17, 1.0, false, /*once=*/true),
      Entry(u"both", "x", 19, 1.0, true, true),  // once wins over critical
      Entry(u"negative", "x", -2),
  };
  Check(files, kQuickCheck, /*storedStamp=*/2.0);
  // Critical "changed" moves ahead of the stale normal entries, which keep their listed order, and
  // a terminator with an empty path closes the list. The total 13 + 3 + 7 - 2 = 21 takes the
  // negative size as it stands.
  EXPECT_EQ(Paths(files),
            (std::vector<std::u16string>{u"changed", u"missing", u"new", u"negative", u""}));
  EXPECT_EQ(job_->Transfer().bytes.totalSize, 13 + 3 + 7 - 2);
  EXPECT_EQ(sink_.totalMax, 8);
  EXPECT_EQ(sink_.statusIndex, 1);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Both stamps are 1.0, older than the stored 5.0, so a quick check would pass these existing files
// unread; here "damaged" is hashed and found to differ.
TEST_F(CheckFilesTest, FullCheckHashesNormalEntries) {
  test::WriteFile(Local("a"), "damaged");
  test::WriteFile(Local("b"), "b");
  WorkList files = {Entry(u"a", "a", 1), Entry(u"b", "b", 1)};
  Check(files, kFullCheck, 5.0);
  EXPECT_EQ(Paths(files), (std::vector<std::u16string>{u"a", u""}));
}

// The zero-sized "z" has no local file, yet it is not listed. "b" is present with an old stamp, so
// its 7 bytes stay out of the total.
TEST_F(CheckFilesTest, OnlyTheTerminatorStopsTheCheckers) {
  test::WriteFile(Local("b"), "b");
  WorkList files = {Entry(u"a", "a", 5), Entry(u"z", "z", 0), Entry(u"b", "b", 7)};
  Check(files, kQuickCheck, 9.0);
  // An entry that costs nothing to fetch is passed like a fresh one; "b" behind it is judged.
  EXPECT_EQ(Paths(files), (std::vector<std::u16string>{u"a", u""}));
  EXPECT_EQ(job_->Transfer().bytes.totalSize, 5);
}

// With nothing stale the result is truly empty, without even a terminator, and an empty input
// gives the same.
TEST_F(CheckFilesTest, NothingStaleLeavesAnEmptyList) {
  test::WriteFile(Local("a"), "a");
  WorkList files = {Entry(u"a", "a", 5)};
  Check(files, kFullCheck, 0.0);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(job_->Transfer().bytes.totalSize, 0);
  WorkList none;
  Check(none, kFullCheck, 0.0);
  EXPECT_TRUE(none.empty());
}

TEST_F(CheckFilesTest, OneProcessorWorksThroughTheListAlone) {
  test::OneProcessor one;
  ASSERT_TRUE(one.Bound());
  EXPECT_EQ(platform::CPUCount(), 1);
  WorkList files;
  // Even numbers hold "bad" and odd ones "ok", so 25 of the 50 files are stale; the terminator
  // makes 26.
  for (int i = 0; i < 50; ++i) {
    test::WriteFile(Local("f" + std::to_string(i)), i % 2 ? "ok" : "bad");
    files.push_back(Entry(u"f" + platform::Utf8ToUtf16(std::to_string(i)), "ok", 1));
  }
  Check(files, kFullCheck, 0.0);
  EXPECT_EQ(files.size(), 26u);
  EXPECT_EQ(sink_.totalPosition, 50);  // the checker that met the terminator reports its index
}

// The check hashes short files side by side in its lanes and long ones alone: a file damaged
// in any way is stale, whichever way it went, and a signed entry whose MD5 matches but whose
// SHA-256 does not is stale too.
TEST_F(CheckFilesTest, AFullCheckFindsEachDamagedFileAmongManyHashedSideBySide) {
  test::OneProcessor one;  // the lanes' share of the check depends on the processors
  ASSERT_TRUE(one.Bound());
  std::mt19937 random(3);
  const auto bytes = [&](size_t size) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
  };
  // Sizes around a block's edges, the lanes' reads (16 KiB) and more than one read.
  const size_t sizes[] = {0,    1,     55,    56,    63,    64,    65,    127,   128,   1000,
                          4095, 16383, 16384, 16385, 16447, 16448, 32768, 50000, 65536, 70001};
  // Each damage in turn, or none: a byte changed in the middle or at the end, one byte too few,
  // one too many.
  const auto damage = [](std::string text, int kind) {
    switch (kind) {
      case 1:
        if (!text.empty()) text[text.size() / 2] ^= 1;
        break;
      case 2:
        if (!text.empty()) text.back() ^= 0x80;
        break;
      case 3:
        if (!text.empty()) text.pop_back();
        break;
      case 4:
        text += 'x';
        break;
      default:
        break;
    }
    return text;
  };
  WorkList files;
  std::vector<std::u16string> expected;
  const auto add = [&](const std::string& name, const std::string& content, int kind,
                       bool signedEntry, bool wrongSha256) {
    std::string local = damage(content, kind);
    // A file that damage leaves as it was (the empty one) is fresh.
    const bool stale = local != content || (signedEntry && wrongSha256);
    test::WriteFile(Local(name), local);
    File entry =
        Entry(platform::Utf8ToUtf16(name), content, static_cast<int64_t>(content.size()) + 1);
    if (signedEntry) {
      entry.sha256 = signing::Sha256Of(wrongSha256 ? content + "!" : content);
    }
    files.push_back(entry);
    if (stale) expected.push_back(entry.path);
  };
  int n = 0;
  for (int round = 0; round < 3; ++round) {
    for (const size_t size : sizes) {
      add("s" + std::to_string(n), bytes(size), n % 5, n % 3 == 0, n % 4 == 3);
      ++n;
    }
  }
  // Long enough to be hashed alone.
  add("long0", bytes(3'000'000), 0, true, false);
  add("long1", bytes(3'000'000), 1, false, false);
  expected.push_back(u"");  // the stale entries come in the list's order

  Check(files, kFullCheck, 0.0);
  EXPECT_EQ(Paths(files), expected);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The entry is critical so that the quick check reads the file although its stamp is old. The two
// entries left are the file and the terminator.
TEST_F(CheckFilesTest, AFileThatCannotBeReadIsStaleAndShownWithItsErrorCode) {
  test::UnreadableFile unreadable(Local("unreadable"));
  WorkList files = {Entry(u"unreadable", "x", 1, 1.0, true)};
  Check(files, kQuickCheck, 5.0);
  EXPECT_EQ(files.size(), 2u);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Cannot read");
  EXPECT_EQ(boxes_.Boxes()[0].text, "unreadable\n" + unreadable.Reason());
}

TEST(UpdateSequence, LargeEntriesFirstAndNewestStamp) {
  const int64_t kMiB = 1024 * 1024;
  WorkList files(4);
  files[0].path = u"10", files[0].size = 10 * kMiB, files[0].timestamp = 3;
  files[1].path = u"1", files[1].size = 1 * kMiB, files[1].timestamp = 5;
  files[2].path = u"12", files[2].size = 12 * kMiB, files[2].timestamp = 5;
  files[3] = File();
  // This splits the list rather than sorting it by size: 10 MiB stays ahead of 12 MiB, only the 1
  // MiB entry moves behind them, and the terminator must remain last.
  PutLargeFilesFirst(files);
  EXPECT_EQ(files[0].path, u"10");
  EXPECT_EQ(files[1].path, u"12");
  EXPECT_EQ(files[2].path, u"1");
  EXPECT_TRUE(files[3].IsTerminator());
  EXPECT_EQ(NewestStamp(files), 5.0);
  EXPECT_EQ(NewestStamp({}), 0.0);
}

}  // namespace
}  // namespace orvalis::update

namespace orvalis::filelist {
namespace {

class StampFile : public test::GameFolderTest {};

TEST_F(StampFile, StartUpReadFillsOnlyTheBytesTheFileHolds) {
  EXPECT_EQ(ReadStamp(Local("system/data.dat")), 0.0);  // missing
  struct Case {
    std::string bytes;
    uint64_t bits;
  } cases[] = {
      {"", 0},
      {std::string(8, '\0'), 0},
      {std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8), 0x3ff0000000000000},
      {std::string("\x01\x02", 2), 0x0201},
      {std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f\xff\xff", 10), 0x3ff0000000000000},
  };
  // Bytes fill the value from the low end and the rest stay zero, so 01 02 reads as 0x0201, and
  // bytes past the eighth are ignored. Comparing bits also tells 0.0 from -0.0, which == would
  // not.
  for (const auto& c : cases) {
    test::WriteFile(Local("system/data.dat"), c.bytes);
    const double stamp = ReadStamp(Local("system/data.dat"));
    uint64_t bits = 0;
    std::memcpy(&bits, &stamp, sizeof bits);
    EXPECT_EQ(bits, c.bits) << c.bytes.size();
  }
  // The file still holds the ten bytes of the last case, so finding exactly eight shows that
  // writing replaces the whole content.
  WriteStamp(Local("system/data.dat"), 1.0);
  EXPECT_EQ(test::ReadFile(Local("system/data.dat")),
            std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8));
  EXPECT_EQ(StampPath(u"system\\"), Local("system/data.dat"));
  EXPECT_THROW(WriteStamp(Local("nowhere/data.dat"), 1.0), std::runtime_error);
  // -0.0 and 0.0 both mean "no stamp": the full check.
  EXPECT_TRUE(IsFullCheck(false, -0.0));
  // NaN is not equal to zero, so it does not count as a missing stamp.
  EXPECT_FALSE(IsFullCheck(false, std::nan("")));
  EXPECT_TRUE(IsFullCheck(true, 5.0));
}

}  // namespace
}  // namespace orvalis::filelist
