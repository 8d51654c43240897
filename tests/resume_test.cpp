// A large file whose download breaks is continued where it broke, in the same run (a broken
// connection or a stall is tried again) or in the next, and only from what it can trust; a
// batch cut short is sent again for the files not yet placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "bz2/bz2_bits.h"
#include "bz2/compress.h"
#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "platform/files.h"
#include "platform/text.h"
#include "update/background_record.h"
#include "update/progress.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr char kObject[] = "big.dat.bz2";
constexpr char kTemporary[] = "big.dat.orvalis-part";
constexpr char kRecord[] = "big.dat.orvalis-part.resume";

class ResumedDownload : public UpdateJobTest {
 protected:
  void SetUp() override {
    UpdateJobTest::SetUp();
    Put(original_, originalObject_);
  }

  // Serves `content` as big.dat in the object `object`, beside a small file.
  void Put(const std::string& content, const std::string& object) {
    content_ = content;
    object_ = object;
    server_.Put(kObject, object_);
    server_.Put("small.txt.bz2", Bzip2("small"));
    server_.SetList("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n" +
                    ListEntry({"big.dat", content_, 2.0}, object_) +
                    ListEntry({"small.txt", "small", 2.0}, Bzip2("small")) + "</files>\n");
  }

  // Where the object's blocks and its end marker start, in bytes (the byte that holds each).
  std::vector<size_t> Boundaries() const {
    bz2::MarkScanner scanner;
    std::vector<bz2::Mark> marks;
    scanner.Scan(object_.data(), object_.size(), marks);
    std::vector<size_t> bytes;
    for (const bz2::Mark& mark : marks) bytes.push_back(mark.bit / 8);
    return bytes;
  }
  size_t LongestBlock() const {
    const std::vector<size_t> at = Boundaries();
    size_t longest = 0;
    for (size_t i = 0; i + 1 < at.size(); ++i) longest = std::max(longest, at[i + 1] - at[i]);
    return longest;
  }

  // The Range headers of the GETs of the object, in order ("" for a request of all of it).
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const Request& request : server_.Requests()) {
      if (request.path == std::string("/") + kObject) ranges.push_back(request.range);
    }
    return ranges;
  }

  void Forget() {
    std::error_code ignored;
    for (const char* name : {"big.dat", "small.txt", kTemporary, kRecord}) {
      fs::remove(Local(name), ignored);
    }
    fs::remove_all(Local("system"), ignored);
    stamp_ = 0.0;
    server_.ClearRequests();
    server_.ResetBytesSent();
    boxes_.Clear();
  }

  bool Shown(const std::string& text) const {
    return std::find(sink_.statusHistory.begin(), sink_.statusHistory.end(), text) !=
           sink_.statusHistory.end();
  }

  // The run ended with both files in place, byte for byte, the stamp recorded and nothing left
  // of the broken attempts.
  void ExpectWhole(const Outcome& outcome) {
    EXPECT_EQ(outcome.statusIndex, 6) << outcome.statusText;
    EXPECT_TRUE(boxes_.Boxes().empty()) << boxes_.Boxes()[0].text;
    EXPECT_TRUE(ReadFile(Local("big.dat")) == content_) << "big.dat differs";
    EXPECT_EQ(ReadFile(Local("small.txt")), "small");
    EXPECT_EQ(StoredStamp(), 2.0);
    EXPECT_FALSE(Exists(Local(kTemporary)));
    EXPECT_FALSE(Exists(Local(kRecord)));
  }

  // A first run whose every attempt breaks at `at`: the failure box, and the kept part.
  void RunBrokenEverywhere(size_t at) {
    server_.SetBreak(kObject, {at, 1 + update::kRetries});
    const Outcome outcome = RunJob();
    EXPECT_EQ(outcome.statusIndex, 3);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("big.dat\n", 0), 0u) << boxes_.Boxes()[0].text;
    EXPECT_EQ(Ranges().size(), 1u + update::kRetries);
    EXPECT_FALSE(Exists(Local("big.dat")));
    EXPECT_FALSE(Exists(Local("system/data.dat")));
    ASSERT_TRUE(Exists(Local(kTemporary)));
    ASSERT_TRUE(Exists(Local(kRecord)));
    server_.ClearRequests();
    server_.ResetBytesSent();
    boxes_.Clear();
  }

  const std::string original_ = MakeNoise(12'000'000, 41);
  const std::string originalObject_ = Bzip2(original_);
  std::string content_;
  std::string object_;
};

// Cut once, anywhere in the stream, the download goes on in the same run from the last block
// whose output was written: the file is whole and only the rest travels again.
TEST_F(ResumedDownload, ACutAnywhereIsContinuedFromTheLastWholeBlock) {
  const std::vector<size_t> at = Boundaries();
  ASSERT_GE(at.size(), 10u);  // blocks, then the end marker
  const size_t lastBlock = at[at.size() - 2];
  struct Case {
    const char* name;
    size_t cut;
    bool continues;
  } cases[] = {
      {"inside the stream header", 2, false},
      {"exactly at a block boundary", at[6], true},
      {"in the middle of a block", (at[6] + at[7]) / 2, true},
      {"inside the last block", lastBlock + 1000, true},
      {"inside the end marker", at.back() + 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    server_.SetBreak(kObject, {c.cut});
    ExpectWhole(RunJob());
    const std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_TRUE(Shown("Download interrupted, trying again in 1 s: big.dat (1/5)"));
    if (!c.continues) {
      EXPECT_EQ(ranges[1], "");
      EXPECT_EQ(server_.BytesSent(kObject), static_cast<int64_t>(c.cut + object_.size()));
      continue;
    }
    ASSERT_EQ(ranges[1].rfind("bytes=", 0), 0u) << ranges[1];
    const size_t from = std::stoull(ranges[1].substr(6));
    // From the byte that holds a boundary, the last one before the cut.
    EXPECT_NE(std::find(at.begin(), at.end(), from), at.end()) << from;
    EXPECT_LE(from, c.cut);
    EXPECT_LE(c.cut - from, LongestBlock() + 10);
    EXPECT_EQ(server_.BytesSent(kObject), static_cast<int64_t>(c.cut + object_.size() - from));
    EXPECT_TRUE(
        Shown("Resuming big.dat at " + Utf8(update::AmountText(static_cast<int64_t>(from)))))
        << sink_.statusHistory.back();
    // The bars went on from the kept part, never back to zero.
    EXPECT_EQ(sink_.totalPosition, sink_.totalMax);
  }
}

// What the next run does with the part a failed run kept: it continues when the object and the
// entry are the same and the kept part is as its record says, and starts over otherwise.
TEST_F(ResumedDownload, TheNextRunContinuesOnlyWhatItCanTrust) {
  const size_t cut = object_.size() * 6 / 10;
  const std::string otherObject = bz2::Bz2Compress(content_.data(), content_.size(), 7, 0, 0);
  const std::string newContent = MakeNoise(11'000'000, 42);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    bool continues;
    bool rangeAsked;
  } cases[] = {
      {"nothing changed", [] {}, true, true},
      {"output written after the record (the process ended between the two)",
       [&] {
         std::string kept = ReadFile(Local(kTemporary));
         WriteFile(Local(kTemporary), kept + std::string(5000, 'x'));
       },
       true, true},
      {"a server without ranges", [&] { server_.SetRangeSupport(false); }, false, true},
      {"the object changed (its validators differ)", [&] { Put(content_, otherObject); }, false,
       true},
      {"the entry's digest changed", [&] { Put(newContent, Bzip2(newContent)); }, false, false},
      {"a damaged record",
       [&] {
         std::string record = ReadFile(Local(kRecord));
         record[record.find("block ") + 6] ^= 1;
         WriteFile(Local(kRecord), record);
       },
       false, false},
      {"a kept part shorter than its record says",
       [&] { WriteFile(Local(kTemporary), ReadFile(Local(kTemporary)).substr(0, 1000)); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    Put(original_, originalObject_);
    server_.SetRangeSupport(true);
    RunBrokenEverywhere(cut);
    c.meanwhile();
    ExpectWhole(RunJob());
    const std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(!ranges[0].empty(), c.rangeAsked) << ranges[0];
    const int64_t sent = server_.BytesSent(kObject);
    if (c.continues) {
      EXPECT_LE(static_cast<size_t>(sent), object_.size() - cut + LongestBlock() + 10);
    } else {
      EXPECT_EQ(sent, static_cast<int64_t>(object_.size()));
    }
  }
}

// A stall is a broken connection too: tried again after a pause, continuing; when every retry
// stalls, the failure box, and the next run continues what was kept.
TEST_F(ResumedDownload, AStallIsTriedAgainAndContinued) {
  JobOptions options;
  options.stallSeconds = 1;
  const Break stall = {object_.size() / 2, 1, true, std::chrono::seconds(4)};
  server_.SetBreak(kObject, stall);
  ExpectWhole(RunJob(options));
  EXPECT_EQ(Ranges().size(), 2u);
  EXPECT_TRUE(Shown("Download interrupted, trying again in 1 s: big.dat (1/5)"));

  Forget();
  Break always = stall;
  always.times = 1 + update::kRetries;
  server_.SetBreak(kObject, always);
  const Outcome failed = RunJob(options);
  EXPECT_EQ(failed.statusIndex, 3);
  EXPECT_EQ(failed.exitCode, 0);  // the launcher ends after the box, as for any failed download
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text.rfind("big.dat\n", 0), 0u) << boxes_.Boxes()[0].text;
  EXPECT_TRUE(Shown("Download interrupted, trying again in 1 s: big.dat (5/5)"));
  const std::vector<std::string> ranges = Ranges();
  ASSERT_EQ(ranges.size(), 1u + update::kRetries);
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].rfind("bytes=", 0), 0u);
  EXPECT_EQ(StoredStamp(), 0.0);

  boxes_.Clear();
  server_.ClearRequests();
  ExpectWhole(RunJob(options));
  ASSERT_EQ(Ranges().size(), 1u);
  EXPECT_EQ(Ranges()[0].rfind("bytes=", 0), 0u);
}

// A server that goes silent is named on the status line after ten seconds, and the status is
// back once data flows again; one that crawls (two bytes a second) ends like a stall, when its
// stall window is over, not hours later.
TEST_F(ResumedDownload, ASilentServerIsNamedAndACrawlingOneEndsLikeAStall) {
  JobOptions options;
  options.stallSeconds = 30;
  server_.SetBreak(kObject, {object_.size() / 2, 1, true, std::chrono::milliseconds(11'500)});
  ExpectWhole(RunJob(options));
  EXPECT_TRUE(Shown("No data from the server for 10 s: big.dat"))
      << ::testing::PrintToString(sink_.statusHistory);
  EXPECT_TRUE(Shown("Download interrupted, trying again in 1 s: big.dat (1/5)"));

  Forget();
  server_.SetBehaviour(kObject, Behaviour::Crawl);
  options.stallSeconds = 2;
  const Outcome crawled = RunJob(options);
  EXPECT_EQ(crawled.statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "big.dat\nThe server is too slow: less than 1 KiB a second arrived over 2 s.");
  EXPECT_EQ(Ranges().size(), 1u + update::kRetries);
}

// A batch whose reply is cut inside a file is sent again for that file and the ones after it;
// the files already placed are not asked for again.
TEST_F(ResumedDownload, ABatchCutShortIsSentAgainForTheFilesNotYetPlaced) {
  const std::vector<GameFile> files = {
      {"a.dat", MakeNoise(300'000, 1), 2.0},
      {"b.dat", MakeNoise(300'000, 2), 2.0},
      {"c.dat", MakeNoise(300'000, 3), 2.0},
  };
  Publish(server_, files);
  server_.SetBreak("b.dat.bz2", {Bzip2(files[1].content).size() / 2});
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusIndex, 6) << outcome.statusText;
  EXPECT_TRUE(boxes_.Boxes().empty());
  for (const GameFile& file : files) EXPECT_TRUE(ReadFile(Local(file.path)) == file.content);
  std::vector<std::vector<std::string>> batches;
  for (const Request& request : server_.Requests()) {
    if (request.method == "POST") batches.push_back(request.batchNames);
  }
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"a.dat.bz2", "b.dat.bz2", "c.dat.bz2"},
                                                            {"b.dat.bz2", "c.dat.bz2"}}));
  EXPECT_TRUE(Shown("Download interrupted, trying again in 1 s: b.dat (1/5)"));
  EXPECT_EQ(sink_.totalPosition, sink_.totalMax);
  EXPECT_FALSE(Exists(Local("b.dat.orvalis-part")));
}

// A reply is judged by its status when its headers arrive, body or not: an empty 416 to a
// continuation asks once for the whole file; an empty 503 is the server's answer, not a broken
// connection, so it is not tried again, and the box names the status.
TEST_F(ResumedDownload, AnErrorStatusWithoutABodyIsJudgedByItsStatus) {
  const std::string unavailable = "The server answered 503 and sent nothing.";
  // A continuation refused: one more request, for all of it.
  RunBrokenEverywhere(object_.size() / 2);
  server_.SetBehaviour(kObject, Behaviour::RangeRefused);
  ExpectWhole(RunJob());
  std::vector<std::string> ranges = Ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].rfind("bytes=", 0), 0u);
  EXPECT_EQ(ranges[1], "");

  // An outage while continuing: one request, the box, and the kept part stays for later.
  Forget();
  server_.SetBehaviour(kObject, Behaviour::Normal);
  RunBrokenEverywhere(object_.size() / 2);
  server_.SetBehaviour(kObject, Behaviour::Unavailable);
  EXPECT_EQ(RunJob().statusIndex, 3);
  EXPECT_EQ(Ranges().size(), 1u);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "big.dat\n" + unavailable);
  EXPECT_FALSE(Shown("Download interrupted, trying again in 1 s: big.dat (1/5)"));
  EXPECT_TRUE(Exists(Local(kRecord)));

  // A fresh GET, and a batch.
  for (const char* object : {kObject, "small.txt.bz2"}) {
    SCOPED_TRACE(object);
    Forget();
    server_.SetBehaviour(kObject, Behaviour::Normal);
    server_.SetBehaviour(object, Behaviour::Unavailable);
    EXPECT_EQ(RunJob().statusIndex, 3);
    size_t asked = 0;
    for (const Request& request : server_.Requests()) {
      asked += request.path == std::string("/") + kObject || request.method == "POST";
    }
    EXPECT_EQ(asked, object == kObject ? 1u : 2u);  // the large file once, then the batch once
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    const std::string file = object == kObject ? "big.dat" : "small.txt";
    EXPECT_EQ(boxes_.Boxes()[0].text, file + "\n" + unavailable);
    server_.SetBehaviour(object, Behaviour::Normal);
  }
}

// Everything below `folder`, as it stands: each regular file's digest, size and number of names.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      const std::string bytes = ReadPath(entry.path());
      contents[entry.path().filename().string()] =
          Md5Hex(bytes) + " " + std::to_string(bytes.size()) + " bytes, " +
          std::to_string(fs::hard_link_count(entry.path())) + " names";
    }
  }
  return contents;
}

// A kept part that is no longer the folder's own: its folder moved out and left as a link, or
// the part itself a second name of a file outside. Nothing outside is read for continuing,
// truncated, written or removed; a hard-linked part is started afresh under a new file.
TEST_F(ResumedDownload, NothingOutsideTheFolderIsTouchedThroughAKeptPart) {
  if (!kUnixNamesAndLinks) GTEST_SKIP() << "links here take a privilege";
  const std::string content = MakeNoise(12'000'000, 43);
  const std::string object = Bzip2(content);
  struct Case {
    const char* name;
    bool folderLink;  // else a hard link to the kept part
  } cases[] = {{"the folder moved out and linked", true}, {"the kept part a hard link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    fs::remove_all(Local("data"));
    const fs::path outside = platform::FsPath(NewTemporaryFolder("outside"));
    Publish(server_, {{"data\\big.dat", content, 2.0}});
    server_.SetBreak("data/big.dat.bz2", {object.size() * 6 / 10, 1 + update::kRetries});
    EXPECT_EQ(RunJob().statusIndex, 3);
    ASSERT_TRUE(Exists(Local("data/big.dat.orvalis-part")));
    ASSERT_TRUE(Exists(Local("data/big.dat.orvalis-part.resume")));
    if (c.folderLink) {
      fs::rename(Local("data"), outside / "data");
      fs::create_directory_symlink(outside / "data", Local("data"));
    } else {
      fs::rename(Local("data/big.dat.orvalis-part"), outside / "part");
      fs::create_hard_link(outside / "part", Local("data/big.dat.orvalis-part"));
    }
    const auto before = Contents(outside);
    boxes_.Clear();
    server_.ClearRequests();
    const Outcome outcome = RunJob();
    const auto after = Contents(outside);
    if (c.folderLink) {
      EXPECT_EQ(outcome.statusIndex, 3);
      EXPECT_EQ(after, before);
      fs::remove(Local("data"));
    } else {
      EXPECT_EQ(outcome.statusIndex, 6) << outcome.statusText;
      EXPECT_TRUE(ReadFile(Local("data/big.dat")) == content);
      EXPECT_FALSE(Exists(Local("data/big.dat.orvalis-part")));
      // The outside file kept its bytes; only the folder's second name of it went.
      ASSERT_EQ(before.size(), 1u);
      EXPECT_EQ(after.at("part"),
                before.at("part").substr(0, before.at("part").find(',')) + ", 1 names");
      EXPECT_FALSE(Exists(Local("data/big.dat.orvalis-part.resume")));
    }
    fs::remove_all(outside);
  }
}

// The record written beside a reply: after its file's flush, and only when that was possible.
TEST(BackgroundRecord, WritesTheRecordAfterTheFlushAndOnlyWhenItCould) {
  const std::string folder = NewTemporaryFolder("background-record");
  const std::string part = folder + "/big.dat.orvalis-part";
  const std::string record = part + ".resume";
  platform::FileHandle file = platform::CreateAfresh(part);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("output", 6), 6);
  update::BackgroundRecord background;
  background.Start(file.Duplicate(), record, "the record", ".orvalis-part", 1234);
  file.Close();  // the writer may close its own handle while the record is written
  EXPECT_EQ(background.Wait(), std::optional<uint64_t>(1234));
  EXPECT_EQ(ReadFile(record), "the record");
  EXPECT_EQ(background.Wait(), std::nullopt);

  // No file to flush: no record, and the one before stays.
  background.Start(platform::FileHandle(), record, "a later record", ".orvalis-part", 5678);
  EXPECT_EQ(background.Wait(), std::nullopt);
  EXPECT_EQ(ReadFile(record), "the record");
  // A record that cannot be written (its folder is gone) is reported as not written.
  background.Start(platform::CreateAfresh(folder + "/other.orvalis-part"),
                   folder + "/gone/x.resume", "text", ".orvalis-part", 9);
  EXPECT_EQ(background.Wait(), std::nullopt);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvalis::test
