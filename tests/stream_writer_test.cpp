/*
 * Plays the part of the transfer: it hands bzip2 streams, joined back to back, to
 * FileWriteCallback and checks the files, counters and message boxes that result. Prepare builds
 * the work list and the matching reply and points the job's transfer at them; Feed cuts the reply
 * into chunks and closes it with FinishReply. The transfer's cursor holds a pointer to the
 * fixture's list_, so Prepare has to run before bytes are fed. A reply sent without a new Prepare
 * goes on from where the last one stopped, which is how the retries are tested.
 */
#include "update/stream_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "fixtures.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "update/downloader_thread.h"

namespace orvalis::update {
namespace {

using test::GameFile;
using test::ReadFile;
using test::RecordingPresenter;

class StreamWriterTest : public test::IdleJobTest {
 protected:
  // The work list for `files` and the reply that holds their streams back to back.
  std::string Prepare(const std::vector<GameFile>& files) {
    list_.clear();
    std::string reply;
    for (const GameFile& f : files) {
      const std::string object = test::Bzip2(f.content);
      reply += object;
      // The digest is taken over the unpacked content, but the size is that of the packed object.
      File entry(false, false, platform::Utf8ToUtf16(f.path), test::Md5Hex(f.content),
                 static_cast<int64_t>(object.size()), 0);
      list_.push_back(entry);
    }
    // A default entry closes the list. After a full download the cursor rests on it: index 4 for
    // four files.
    list_.push_back(File());
    job_->Transfer().cursor.currentList = &list_;
    job_->Transfer().cursor.current = 0;
    // Starts at zero so that the count can be compared with the reply's own length afterwards.
    job_->Transfer().bytes.received = 0;
    // A fresh request for each prepared reply, so no decoder state is left over from the one
    // before.
    request_ = std::make_unique<FileRequest>(FileRequest{job_->Transfer(), streamed_, {}});
    return reply;
  }

  // Feeds `reply` in chunks whose lengths come from `next`, then ends it; returns false when a
  // chunk or the end is refused.
  template <typename NextLength>
  bool Feed(const std::string& reply, NextLength next) {
    size_t at = 0;
    while (at < reply.size()) {
      // A strategy may ask for more than is left, even SIZE_MAX; the chunk then ends with the
      // reply.
      const size_t n = std::min(next(at), reply.size() - at);
      // A return other than the chunk's length means the callback refused it, and no more bytes
      // may follow.
      if (FileWriteCallback(const_cast<char*>(reply.data() + at), 1, n, request_.get()) != n) {
        // The reply is closed after a refusal too, before the tests look at the request's state;
        // the result no longer matters, as Feed has failed already.
        FinishReply(*request_);
        return false;
      }
      at += n;
    }
    return FinishReply(*request_);
  }
  // Sends the whole reply as one chunk.
  bool Reply(const std::string& reply) {
    return Feed(reply, [](size_t) { return SIZE_MAX; });
  }

  WorkList list_;
  // The reply's road, as a batch's request makes it.
  StreamedFiles streamed_;
  std::unique_ptr<FileRequest> request_;
};

TEST_F(StreamWriterTest, ChunksThatSplitStreamsAnywhereGiveTheSameFiles) {
  // empty.dat packs to a stream that yields no content, and it must still end up as a file. The
  // streams differ in length, so the same chunk size cuts each at a different place.
  const std::vector<GameFile> files = {
      {"a.txt", test::MakeContent(1000, 1)},
      {"empty.dat", ""},
      {"big.bin", test::MakeContent(300'000, 2)},  // several 64 KiB blocks per chunk
      {"last.txt", "tail"},
  };
  std::vector<size_t> streamEnds;
  size_t end = 0;
  // Running totals: packed sizes of 50 and 14 would give the ends 50 and 64.
  for (const auto& f : files) streamEnds.push_back(end += test::Bzip2(f.content).size());

  struct Strategy {
    const char* name;
    std::function<size_t(size_t)> next;
  };
  // The fixed seed gives the same chunk lengths on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::vector<Strategy> strategies = {
      {"one chunk", [](size_t) { return SIZE_MAX; }},
      {"1 byte", [](size_t) { return size_t{1}; }},
      {"3 bytes (inside the header)", [](size_t) { return size_t{3}; }},
      {"at stream ends",
       [&](size_t at) {
         // Runs up to the next end strictly after `at`, so a chunk closes exactly on a stream's
         // last byte. With >= it would return 0 at an end, and Feed would never move on.
         for (size_t e : streamEnds) {
           if (e > at) return e - at;
         }
         return SIZE_MAX;
       }},
      {"header split across chunks",
       [&](size_t at) {
         // Cuts two bytes into the next stream, halfway through its four-byte header. Past the
         // last stream the target lies beyond the reply, and Feed shortens the chunk.
         for (size_t e : streamEnds) {
           if (e + 2 > at) return e + 2 - at;
         }
         return SIZE_MAX;
       }},
      {"random", [&](size_t) { return size_t{1} + random() % 5000; }},
  };
  for (const auto& strategy : strategies) {
    RecordingPresenter boxes;
    const std::string reply = Prepare(files);
    ASSERT_TRUE(Feed(reply, strategy.next)) << strategy.name;
    for (const auto& f : files) EXPECT_EQ(ReadFile(Local(f.path)), f.content) << strategy.name;
    // The cursor has moved past every listed file onto the closing entry.
    EXPECT_EQ(job_->Transfer().cursor.current, files.size()) << strategy.name;
    EXPECT_TRUE(request_->reply.lastFilePlaced);
    EXPECT_TRUE(job_->Transfer().output.allFilesPlaced);
    // Counts packed bytes as they arrive, not the unpacked content.
    EXPECT_EQ(job_->Transfer().bytes.received, static_cast<int64_t>(reply.size()));
    EXPECT_TRUE(boxes.Boxes().empty()) << strategy.name;
    EXPECT_EQ(sink_.statusIndex, -4);
    EXPECT_EQ(test::Utf8(sink_.statusText), "Downloading last.txt");
  }
}

TEST_F(StreamWriterTest, FirstFileNamedLikeTheRunningLauncherGoesToDotNew) {
  job_->Transfer().output.launcherName = u"Launcher";
  // The name matches launcherName exactly, so the content goes beside the launcher's file and not
  // over it.
  Feed(Prepare({{"Launcher", "new launcher"}}), [](size_t) { return SIZE_MAX; });
  EXPECT_EQ(ReadFile(Local("Launcher.new")), "new launcher");
  // Checked before the next reply, because on a file system that ignores case the "launcher"
  // written there would be found here.
  EXPECT_FALSE(std::filesystem::exists(Local("Launcher")));

  // Differs only in case, so it does not count as the launcher and is written under its own name.
  Feed(Prepare({{"launcher", "other case"}}), [](size_t) { return SIZE_MAX; });
  EXPECT_EQ(ReadFile(Local("launcher")), "other case");
}

TEST_F(StreamWriterTest, AFileListedExecutableIsWrittenExecutable) {
  if (!test::kFilesHaveExecuteBits) GTEST_SKIP() << "Windows files carry no execute bits";
  const std::string reply = Prepare({{"run.sh", "#!/bin/sh\n"}, {"data.txt", "data"}});
  // Set after Prepare, which rebuilds the list, and before the first byte arrives.
  list_[0].executable = true;
  ASSERT_TRUE(Reply(reply));
  namespace fs = std::filesystem;
  EXPECT_NE(fs::status(Local("run.sh")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(Local("data.txt")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(StreamWriterTest, TextInPlaceOfTheFirstStreamIsKeptForARetry) {
  RecordingPresenter boxes;
  // The request made here serves both replies below, so a refusal must leave it fit to take the
  // next one.
  Prepare({{"a.txt", "aaa"}});
  std::string text = "Missing a.txt.bz2";
  // The text does not begin with the BZh of a bzip2 header, so the chunk is refused whole: 0 bytes
  // taken.
  EXPECT_EQ(FileWriteCallback(text.data(), 1, text.size(), request_.get()), 0u);
  EXPECT_FALSE(FinishReply(*request_));
  EXPECT_EQ(request_->reply.decoderStatus, BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(job_->Transfer().bytes.received, 0);
  // The server's words are kept for the caller instead of being shown in a box.
  EXPECT_EQ(test::Utf8(LastServerText()), text);
  EXPECT_TRUE(boxes.Boxes().empty());
  // The retried reply starts the download afresh.
  EXPECT_TRUE(Reply(test::Bzip2("aaa")));
  EXPECT_EQ(ReadFile(Local("a.txt")), "aaa");
}

TEST_F(StreamWriterTest, TextInPlaceOfALaterStreamCountsTheBytesTakenBeforeIt) {
  const std::string reply = Prepare({{"a.txt", "aaa"}, {"b.txt", "bbb"}});
  const std::string first = test::Bzip2("aaa");
  // One chunk carries a whole stream and then the text, so the refusal comes after a.txt is
  // already done.
  EXPECT_FALSE(Reply(first + "Missing b.txt.bz2"));
  EXPECT_EQ(request_->reply.decoderStatus, BZ_DATA_ERROR_MAGIC);
  // Only the first stream's bytes count, and the cursor stands on b.txt, so the next reply brings
  // b.txt alone.
  EXPECT_EQ(job_->Transfer().bytes.received, static_cast<int64_t>(first.size()));
  EXPECT_EQ(job_->Transfer().cursor.current, 1u);
  EXPECT_TRUE(Reply(test::Bzip2("bbb")));
  EXPECT_EQ(ReadFile(Local("b.txt")), "bbb");
}

TEST_F(StreamWriterTest, FailuresShowTheirBoxAndAbortTheRequest) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& reply)> damage;
    std::string caption;
    // For extra bytes the text quotes the server up to the first line break, with a control
    // character shown as a dot: "junk\x01 behind\nthe stream" becomes "junk. behind".
    std::string text;
  } cases[] = {
      {"bytes after the last stream",
       [](const std::string& r) { return r + "junk\x01 behind\nthe stream"; }, "BZ_Error: -2",
       "a.txt\nThe server sent more after this file: junk. behind"},
      {"corrupt stream",
       [](const std::string& r) {
         std::string d = r;
         // The middle byte lies well past the header, so the stream is recognised and fails as
         // damaged data, -4, not as a wrong magic, -5.
         d[d.size() / 2] ^= 0x55;
         return d;
       },
       "BZ_Error: -4", "a.txt\nThe data is damaged (bzip2 error -4)."},
  };
  for (const auto& c : cases) {
    RecordingPresenter boxes;
    const std::string reply = c.damage(Prepare({{"a.txt", test::MakeContent(5000, 3)}}));
    EXPECT_FALSE(Feed(reply, [](size_t) { return SIZE_MAX; })) << c.name;
    // ASSERT, because the lines below read the first box and there must be one.
    ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
    EXPECT_EQ(boxes.Boxes()[0].caption, c.caption) << c.name;
    EXPECT_EQ(boxes.Boxes()[0].text, c.text) << c.name;
    EXPECT_FALSE(job_->Transfer().output.file.IsOpen());
  }
}

TEST_F(StreamWriterTest, DigestMismatchIsShownAndTheDownloadGoesOn) {
  RecordingPresenter boxes;
  std::string reply = Prepare({{"a.txt", "aaa"}, {"b.txt", "bbb"}});
  // Spoils the expected digest, not the content, so the stream itself still decodes without error.
  list_[0].hash[0] ^= 1;
  EXPECT_TRUE(Feed(reply, [](size_t) { return SIZE_MAX; }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Hashes mismatch!");
  EXPECT_EQ(boxes.Boxes()[0].caption, "a.txt");
  EXPECT_EQ(ReadFile(Local("b.txt")), "bbb");
  // One mismatch anywhere clears this flag for the whole download, while lastFilePlaced speaks of
  // the last file alone.
  EXPECT_FALSE(job_->Transfer().output.allFilesPlaced);
  EXPECT_TRUE(request_->reply.lastFilePlaced);  // the last file matched
}

// What the player is told when a file cannot be written or put in place: always the file's
// path and the system's own words, "FILE IN USE!" only when the file is busy; and the file that
// was there before stays whole.
TEST_F(StreamWriterTest, FileErrorsNameTheFileAndTheSystemsWords) {
  struct Case {
    const char* name;
    std::function<bool()> arrange;  // false: this machine cannot set the case up
    std::vector<GameFile> files;
    // The result expected from Feed. A refused replacement lets the next file follow; a failed
    // create or write ends the request.
    bool requestGoesOn;
    bool oldFileKept;  // a.txt fails: the old a.txt must stay as it was
    std::string caption;
    std::string text;
  };
  const std::string busyText =
      "FILE IN USE!\n\nYour game is running or file is being used by a different application. "
      "Please close the game first and try again!\n\n";
  // Lives outside the cases because the hold has to last from arrange until the reply has been
  // fed.
  std::unique_ptr<test::BusyFile> busy;
  const std::vector<Case> cases = {
      {"a folder where the file belongs: the replacement is refused, the download goes on",
       [&] {
         // The old a.txt has to go first, or the folder could not be created under its name.
         std::filesystem::remove(Local("a.txt"));
         return std::filesystem::create_directory(Local("a.txt"));
       },
       {{"a.txt", "aaa"}, {"b.txt", "bbb"}},
       true,
       false,
       "Cannot write",
       "a.txt\nIs a directory"},
      {"a later file that cannot be created",
       [&] { return std::filesystem::create_directory(Local("b.txt.orvalis-part")); },
       {{"a.txt", "aaa"}, {"b.txt", "bbb"}},
       false,
       false,
       "Cannot write",
       "b.txt\nFile exists"},
      {"a write that fails (the file size limit stands in for a full disk)",
       [&] { return test::SetFileSizeLimit(100'000); },
       {{"a.txt", test::MakeContent(300'000, 4)}},
       false,
       true,
       "Cannot write",
       "a.txt\nFile too large"},
      {"a file that the system holds busy",
       [&] {
         busy = std::make_unique<test::BusyFile>(Local("a.txt"));
         return busy->Held();
       },
       {{"a.txt", "aaa"}},
       true,
       false,
       "Cannot write",
       busyText + "a.txt\nDevice or resource busy"},
  };
  for (const Case& c : cases) {
    // remove_all, since an earlier case may have left a folder under this name.
    std::filesystem::remove_all(Local("a.txt"));
    // Content is first written to the path with .orvalis-part added, so a folder of that name
    // keeps b.txt from being created. It must not reach the next case.
    std::filesystem::remove_all(Local("b.txt.orvalis-part"));
    test::WriteFile(Local("a.txt"), "the old a.txt");
    if (!c.arrange()) {
      std::printf("skipped on this machine: %s\n", c.name);
      continue;
    }
    RecordingPresenter boxes;
    EXPECT_EQ(Feed(Prepare(c.files), [](size_t) { return SIZE_MAX; }), c.requestGoesOn) << c.name;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
    EXPECT_EQ(boxes.Boxes()[0].caption, c.caption) << c.name;
    EXPECT_EQ(boxes.Boxes()[0].text, c.text) << c.name;
    // The flag is checked only for requests that went on; for an aborted one the condition is
    // false by itself.
    EXPECT_FALSE(job_->Transfer().output.allFilesPlaced && c.requestGoesOn) << c.name;
    // Lets go of a.txt before it is read below or removed for a later case.
    busy.reset();
    if (c.oldFileKept) {
      EXPECT_EQ(ReadFile(Local("a.txt")), "the old a.txt") << c.name;
    }
    // A failure must not leave the partly written file behind.
    EXPECT_FALSE(std::filesystem::exists(Local("a.txt.orvalis-part"))) << c.name;
    // Lifted after each case that ran, so the limit does not carry over to later ones.
    test::ClearFileSizeLimit();
  }
}

}  // namespace
}  // namespace orvalis::update
