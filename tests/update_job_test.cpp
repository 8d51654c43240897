#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "platform/main_thread.h"
#include "update/batch_download.h"

namespace orvalis::test {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

std::vector<std::string> ObjectRequests(const TestServer& server) {
  std::vector<std::string> requests;
  for (const Request& r : server.Requests()) {
    if (r.path != "/files.xml") requests.push_back(r.method + " " + r.path);
  }
  return requests;
}

std::vector<std::vector<std::string>> Batches(const TestServer& server) {
  std::vector<std::vector<std::string>> batches;
  for (const Request& r : server.Requests()) {
    if (r.method == "POST") batches.push_back(r.batchNames);
  }
  return batches;
}

JobOptions FullCheck() {
  JobOptions options;
  options.fullCheck = true;
  return options;
}

class UpdateJob : public UpdateJobTest {
 protected:
  void ExpectInstalled(const std::vector<GameFile>& files) {
    for (const GameFile& f : files) {
      std::string path = f.path;
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
      ASSERT_TRUE(Exists(Local(path))) << path;
      EXPECT_EQ(ReadFile(Local(path)), f.content) << path;
    }
  }

  const std::vector<GameFile> game_ = {
      {"system\\L2.exe", MakeContent(50'000, 1), 3.0, true},
      {"system\\textures\\sky.utx", MakeContent(200'000, 2), 5.0},
      {"maps\\Жёлтый город.map", MakeContent(3000, 3), 4.0},
      {"readme.txt", "read me\n", 2.0},
      {"system\\l2.ini", "[settings]\n", 1.0, false, true},
      {"empty.dat", "", 1.0},
  };
};

TEST_F(UpdateJob, FreshInstallFetchesEverythingInOneBatchAndRecordsTheNewestStamp) {
  Publish(server_, game_);
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusIndex, 6);
  EXPECT_EQ(outcome.statusText, "Download complete, You may start the game");
  EXPECT_TRUE(outcome.buttonsEnabled);
  EXPECT_EQ(outcome.exitCode, -1);
  ExpectInstalled(game_);
  EXPECT_EQ(StoredStamp(), 5.0);
  EXPECT_EQ(stamp_, 5.0);
  const auto batches = Batches(server_);
  ASSERT_EQ(batches.size(), 1u);
  // Critical entries first, then the rest in path order; names keep their "\".
  EXPECT_EQ(batches[0].front(), "system\\L2.exe.bz2");
  EXPECT_EQ(batches[0].size(), game_.size());
  for (const Request& r : server_.Requests()) EXPECT_EQ(r.userAgent, "UpdateAgent");
  // Final steps: both bars full, transfer lines hidden.
  EXPECT_EQ(sink_.totalPosition, 1);
  EXPECT_EQ(sink_.totalMax, 1);
  EXPECT_FALSE(sink_.transferLinesVisible);
  EXPECT_EQ(boxes_.Boxes().size(), 0u);

  // The second run trusts the stamp and fetches nothing.
  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusIndex, 7);
  EXPECT_TRUE(ObjectRequests(server_).empty());
}

TEST_F(UpdateJob, TheTaskbarFollowsTheTotalBarAndShowsNothingAtTheEnd) {
  Publish(server_, {{"a.txt", MakeContent(1000, 4), 1.0}});
  JobOptions options;
  options.withTaskbar = true;
  EXPECT_EQ(RunJob(options).statusIndex, 6);
  const auto& calls = taskbar_.calls;
  const auto normal = std::find(calls.begin(), calls.end(), "normal");
  ASSERT_NE(normal, calls.end());
  EXPECT_EQ(calls.back(), "none");
  // After "normal", every value counts the download's bytes against its total.
  const std::string total = std::to_string(Bzip2(MakeContent(1000, 4)).size());
  EXPECT_NE(std::find(normal, calls.end(), total + "/" + total), calls.end());
}

TEST_F(UpdateJob, QuickCheckTrustsStampsFullCheckHashes) {
  Publish(server_, game_);
  RunJob();
  WriteFile(Local("readme.txt"), "damaged");          // normal: trusted by the quick check
  WriteFile(Local("system/L2.exe"), "damaged");       // critical: hashed every time
  WriteFile(Local("system/l2.ini"), "player's own");  // once: never replaced while present
  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(Batches(server_), (std::vector<std::vector<std::string>>{{"system\\L2.exe.bz2"}}));
  EXPECT_EQ(ReadFile(Local("readme.txt")), "damaged");

  server_.ClearRequests();
  EXPECT_EQ(RunJob(FullCheck()).statusIndex, 6);
  EXPECT_EQ(Batches(server_), (std::vector<std::vector<std::string>>{{"readme.txt.bz2"}}));
  EXPECT_EQ(ReadFile(Local("readme.txt")), "read me\n");
  EXPECT_EQ(ReadFile(Local("system/l2.ini")), "player's own");

  std::filesystem::remove(Local("system/l2.ini"));
  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(Batches(server_), (std::vector<std::vector<std::string>>{{"system\\l2.ini.bz2"}}));
  // Fetching only old entries leaves the stamp where it was.
  EXPECT_EQ(StoredStamp(), 5.0);
}

TEST_F(UpdateJob, StampRules) {
  std::vector<GameFile> files = {{"a.txt", "a", 10.0}, {"b.txt", "b", 20.0}};
  Publish(server_, files);
  WriteFile(Local("a.txt"), "a");
  WriteFile(Local("b.txt"), "b");
  // Nothing stale: the list's newest stamp is recorded so that later starts check quickly.
  EXPECT_EQ(RunJob().statusIndex, 7);
  EXPECT_EQ(StoredStamp(), 20.0);

  // A newer entry is fetched by the quick check and advances the stamp; an entry whose stamp
  // equals the stored one is fresh.
  files = {{"a.txt", "a2", 30.0}, {"b.txt", "b2", 20.0}};
  Publish(server_, files);
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("a.txt")), "a2");
  EXPECT_EQ(ReadFile(Local("b.txt")), "b");
  EXPECT_EQ(StoredStamp(), 30.0);
}

// A server that goes back to an earlier publication: the full check brings the files back, and
// the stamp goes back with them, so that the publication's return is fetched again.
TEST_F(UpdateJob, TheStampFollowsAListThatWentBack) {
  Publish(server_, {{"a.txt", "v3", 3.0}});
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(StoredStamp(), 3.0);
  Publish(server_, {{"a.txt", "v2", 2.0}});
  EXPECT_EQ(RunJob().statusIndex, 7);  // the quick check trusts the stamp...
  EXPECT_EQ(StoredStamp(), 2.0);       // ...but no longer claims v3
  EXPECT_EQ(RunJob(FullCheck()).statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("a.txt")), "v2");
  EXPECT_EQ(StoredStamp(), 2.0);
  Publish(server_, {{"a.txt", "v3", 3.0}});
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("a.txt")), "v3");
  EXPECT_EQ(StoredStamp(), 3.0);
}

TEST_F(UpdateJob, StoredStampDecidesTheCheckModeAtStart) {
  Publish(server_, {{"a.txt", "a", 1.0}});
  WriteFile(Local("a.txt"), "damaged");
  // A stamp larger than every list stamp: the quick check trusts the damaged file.
  stamp_ = 99.0;
  EXPECT_EQ(RunJob().statusIndex, 7);
  // No stamp: every entry is hashed even without a full check.
  stamp_ = 0.0;
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("a.txt")), "a");
}

TEST_F(UpdateJob, LargeFilesTravelOneGetEachBeforeTheBatches) {
  // The list's sizes decide how files travel; the objects themselves stay small.
  std::vector<GameFile> files = {
      {"small.txt", "s", 1.0, false, false, 1 * kMiB},
      {"data\\big one.dat", "b", 1.0, false, false, 10 * kMiB},
      {"edge.dat", "e", 1.0, false, false, 9'437'184},
      {"data\\big two.dat", "c", 1.0, false, false, 12 * kMiB},
  };
  Publish(server_, files);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(files);
  EXPECT_EQ(ObjectRequests(server_),
            (std::vector<std::string>{"GET /data/big one.dat.bz2", "GET /data/big two.dat.bz2",
                                      "POST /download.php"}));
  EXPECT_EQ(Batches(server_),
            (std::vector<std::vector<std::string>>{{"edge.dat.bz2", "small.txt.bz2"}}));
}

TEST_F(UpdateJob, BatchesCloseAtTheFirstRecordPastEighteenMiB) {
  std::vector<GameFile> files;
  for (int i = 0; i < 7; ++i) {
    files.push_back(
        {"f" + std::to_string(i), "x" + std::to_string(i), 1.0, false, false, 8 * kMiB});
  }
  Publish(server_, files);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(files);
  EXPECT_EQ(Batches(server_),
            (std::vector<std::vector<std::string>>{
                {"f0.bz2", "f1.bz2", "f2.bz2"}, {"f3.bz2", "f4.bz2", "f5.bz2"}, {"f6.bz2"}}));
}

// Half-written files of entries that left the list, and the records of where they broke, go
// once an update succeeds; those of an entry still listed, and files that only look alike, stay.
TEST_F(UpdateJob, ASuccessfulRunRemovesTemporaryFilesNoEntryNames) {
  const std::vector<GameFile> files = {{"a.txt", "a", 2.0}, {"data\\b.txt", "b", 2.0}};
  std::filesystem::create_directories(Local("data/old"));
  const std::vector<std::string> gone = {"left.dat.orvalis-part", "data/old/c.txt.orvalis-part",
                                         "left.dat.orvalis-part.resume",
                                         "left.dat.orvalis-part.resume.orvalis-part"};
  const std::vector<std::string> kept = {"notes.orvalis-part.txt", "data/.orvalis-part",
                                         "notes.resume", "data/.orvalis-part.resume"};
  for (const std::string& path : gone) WriteFile(Local(path), "half");
  for (const std::string& path : kept) WriteFile(Local(path), "half");

  // A failed run removes nothing.
  Publish(server_, files);
  server_.SetBehaviour("a.txt.bz2", Behaviour::Corrupt);
  {
    RecordingPresenter boxes;
    EXPECT_EQ(RunJob().statusIndex, 3);
  }
  for (const std::string& path : gone) EXPECT_TRUE(Exists(Local(path))) << path;

  server_.SetBehaviour("a.txt.bz2", Behaviour::Normal);
  EXPECT_EQ(RunJob().statusIndex, 6);
  for (const std::string& path : gone) EXPECT_FALSE(std::filesystem::exists(Local(path))) << path;
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(Local(path))) << path;

  // With nothing to fetch too; a listed file's own half-written file stays, but no record does
  // (no download is in progress: a large file republished small left it, say).
  for (const char* path : {"data/b.txt.orvalis-part", "data/b.txt.orvalis-part.resume",
                           "data/old/c.txt.orvalis-part", "data/old/c.txt.orvalis-part.resume"}) {
    WriteFile(Local(path), "half");
  }
  EXPECT_EQ(RunJob().statusIndex, 7);
  EXPECT_TRUE(std::filesystem::exists(Local("data/b.txt.orvalis-part")));
  EXPECT_FALSE(std::filesystem::exists(Local("data/b.txt.orvalis-part.resume")));
  EXPECT_FALSE(std::filesystem::exists(Local("data/old/c.txt.orvalis-part")));
  EXPECT_FALSE(std::filesystem::exists(Local("data/old/c.txt.orvalis-part.resume")));
}

// Thousands of small files with long names: each batch's request stays small enough for any
// server (its list of names closes at 256 KiB).
TEST_F(UpdateJob, BatchesCloseWhenTheirListOfNamesReaches256KiB) {
  std::vector<GameFile> files;
  for (int i = 0; i < 3000; ++i) {
    files.push_back({"long\\" + std::string(190, 'n') + std::to_string(i), "c", 1.0});
  }
  Publish(server_, files);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(files);
  const auto batches = Batches(server_);
  EXPECT_EQ(batches.size(), 3u);
  size_t names = 0;
  for (const auto& batch : batches) {
    size_t listBytes = 0;
    for (const std::string& name : batch) listBytes += name.size() + 1;
    EXPECT_LT(listBytes, update::kBatchNamesLimit + 250);
    names += batch.size();
  }
  EXPECT_EQ(names, files.size());
}

TEST_F(UpdateJob, TextInPlaceOfAStreamIsRetriedOncePerRecord) {
  Publish(server_, game_);
  server_.SetBehaviour("readme.txt.bz2", Behaviour::MissingOnce);
  server_.SetBehaviour("system/textures/sky.utx.bz2", Behaviour::MissingOnce);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(game_);
  const auto batches = Batches(server_);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[1].front(), "readme.txt.bz2");
  EXPECT_EQ(batches[2].front(), "system\\textures\\sky.utx.bz2");
}

TEST_F(UpdateJob, AFileTheServerLacksEndsTheDownloadWithoutAdvancingTheStamp) {
  Publish(server_, game_);
  server_.SetBehaviour("readme.txt.bz2", Behaviour::Missing);
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.statusIndex, 3);
  EXPECT_EQ(outcome.statusText, "Could not update files");
  EXPECT_EQ(Batches(server_).size(), 2u);
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Unable to download...");
  EXPECT_EQ(boxes[0].text, "readme.txt\nPath is case-sensitive - try to correct it.");
  EXPECT_EQ(StoredStamp(), 0.0);

  // The next good run completes the installation.
  server_.SetBehaviour("readme.txt.bz2", Behaviour::Normal);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(game_);
  EXPECT_EQ(StoredStamp(), 5.0);
}

// Every way a file's reply can break, large file and batch alike: one box names the file and
// why (or the decoder's box names it, then the download's), the launcher would end (code 0),
// nothing is put in place and the stamp stays; the next run repairs the installation.
TEST_F(UpdateJob, BrokenRepliesSayWhichFileAndWhyAndTheNextRunRepairs) {
  const std::string page =
      "\nThe server sent this in place of the file: <html><body><h1>404 Not "
      "Found</h1></body></html>";
  const std::string endedEarly = "\nThe server's reply ended before this file was complete.";
  struct Case {
    const char* name;
    std::string object;
    Behaviour behaviour;
    std::vector<std::string> captions;
    std::string textStart;  // of the last box
  } cases[] = {
      {"large file answered with a 404 page",
       "data/big.dat.bz2",
       Behaviour::Html404,
       {"Unable to download..."},
       Shown("data/big.dat") + page},
      {"large file whose connection is cut",
       "data/big.dat.bz2",
       Behaviour::CutOff,
       {"Unable to download..."},
       Shown("data/big.dat") + "\ntransfer closed with "},
      {"large file reply that ends before its stream",
       "data/big.dat.bz2",
       Behaviour::Truncated,
       {"Unable to download..."},
       Shown("data/big.dat") + endedEarly},
      {"large file followed by more",
       "data/big.dat.bz2",
       Behaviour::TrailingBytes,
       {"Unable to download..."},
       Shown("data/big.dat") + "\nThe server sent more after this file: trailing garbage"},
      {"batch reply cut short",
       "a.txt.bz2",
       Behaviour::Truncated,
       {"Unable to download..."},
       "a.txt" + endedEarly},
      {"a file the server lacks",
       "a.txt.bz2",
       Behaviour::Missing,
       {"Unable to download..."},
       "a.txt\nPath is case-sensitive - try to correct it."},
      {"batch answered with an error page",
       "a.txt.bz2",
       Behaviour::Html404,
       {"Unable to download..."},
       "a.txt" + page},
      {"corrupt stream in a batch",
       "a.txt.bz2",
       Behaviour::Corrupt,
       {"BZ_Error: -4", "Unable to download..."},
       "a.txt\n"},
      {"bytes after the last stream",
       "z.txt.bz2",
       Behaviour::TrailingBytes,
       {"BZ_Error: -2", "Unable to download..."},
       "z.txt\n"},
  };
  const std::vector<GameFile> published = {
      {"data\\big.dat", MakeNoise(100'000, 6), 7.0, false, false, 10 * kMiB},
      {"a.txt", MakeContent(20'000, 7), 6.0},
      {"z.txt", "last", 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"data", "system", "a.txt", "z.txt"})
      std::filesystem::remove_all(Local(path));
    stamp_ = 0.0;
    Publish(server_, published);
    server_.SetBehaviour(c.object, c.behaviour);
    RecordingPresenter boxes;
    const auto job = StartJob();
    job->WaitFor();
    platform::ServePendingCalls();
    EXPECT_EQ(EndingExitCode(*job), 0);
    EXPECT_EQ(sink_.statusIndex, 3);
    // The job keeps no position in a work list that is gone.
    EXPECT_EQ(job->Current(), nullptr);
    const auto shown = boxes.Boxes();
    std::vector<std::string> captions;
    for (const auto& box : shown) {
      captions.push_back(box.caption);
      // Every box names the file it speaks of.
      EXPECT_EQ(box.text.rfind(Shown(c.object.substr(0, c.object.size() - 4)) + "\n", 0), 0u)
          << box.caption << ": " << box.text;
    }
    EXPECT_EQ(captions, c.captions);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text.rfind(c.textStart, 0), 0u) << shown.back().text;
    // The hint about letter case follows only the server's word that a file is missing.
    EXPECT_EQ(shown.back().text.find("case-sensitive") != std::string::npos,
              c.behaviour == Behaviour::Missing);
    EXPECT_FALSE(std::filesystem::exists(Local("system/data.dat")));

    server_.SetBehaviour(c.object, Behaviour::Normal);
    const int32_t repaired = RunJob().statusIndex;
    EXPECT_TRUE(repaired == 6 || repaired == 7) << repaired;
    ExpectInstalled(published);
    EXPECT_GE(StoredStamp(), 6.0);  // the newest stamp among what the repair fetched
  }
}

TEST_F(UpdateJob, ASlowTrickleArrivesWhole) {
  const std::vector<GameFile> files = {
      {"slow.dat", MakeContent(30'000, 8), 1.0, false, false, 10 * kMiB}};
  Publish(server_, files);
  server_.SetBehaviour("slow.dat.bz2", Behaviour::Trickle);
  EXPECT_EQ(RunJob().statusIndex, 6);
  ExpectInstalled(files);
}

TEST_F(UpdateJob, DigestMismatchIsNotReportedAsSuccess) {
  Publish(server_, {{"a.txt", "a", 5.0}});
  // The list promises other content than the object holds.
  std::string list = "<files>" + ListEntry({"a.txt", "other", 5.0}, Bzip2("a")) + "</files>";
  server_.SetList(list);
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusIndex, 3);
  EXPECT_TRUE(outcome.buttonsEnabled);  // the final steps ran
  EXPECT_EQ(outcome.exitCode, -1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Hashes mismatch!");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "a.txt");
  EXPECT_FALSE(std::filesystem::exists(Local("system/data.dat")));
  EXPECT_EQ(stamp_, 0.0);
}

// Answers that are no list, addresses that are no web address and servers that stop sending:
// each is a failed request whose box says why; nothing is fetched and no stamp is recorded.
TEST_F(UpdateJob, ListRequestsThatCannotGiveAListFail) {
  const std::string list = "<files>" + ListEntry({"a.txt", "a"}, Bzip2("a")) + "</files>";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string address;  // empty: the test server
    int listDelayMs;
    std::string reason;  // what the box's text holds
    Behaviour behaviour = Behaviour::Normal;
  } cases[] = {
      {"a 404 page", 404, "<html><body>Not found</html>", "", 0,
       server_.Address() + "files.xml: the server answered 404 Not Found"},
      {"a 503 with no body", 503, "", "", 0,
       server_.Address() + "files.xml: the server answered 503 Service Unavailable"},
      {"a redirect", 302, list, "", 0,
       server_.Address() + "files.xml: the server answered 302 Found"},
      {"an ftp address", 200, list, "ftp://127.0.0.1:1/", 0, "\"ftp\""},
      {"a server that sends nothing", 200, list, "", 3000, "too slow"},
      {"a list that never ends", 200, "<files>" + ListEntry({"a.txt", "a"}, Bzip2("a")), "", 0,
       server_.Address() + "files.xml: the list is larger than 256 MiB", Behaviour::Endless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    server_.SetList(c.body, c.status);
    server_.SetListDelay(std::chrono::milliseconds(c.listDelayMs));
    server_.SetBehaviour("files.xml", c.behaviour);
    JobOptions options;
    options.address = c.address;
    // Only the silent server is meant to meet the stall limit; a busy machine must not make the
    // others stall.
    options.stallSeconds = c.listDelayMs > 0 ? 1 : 60;
    const Outcome outcome = RunJob(options);
    EXPECT_EQ(outcome.statusIndex, 3);
    EXPECT_TRUE(outcome.buttonsEnabled);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
    EXPECT_NE(boxes_.Boxes()[0].text.find(c.reason), std::string::npos) << boxes_.Boxes()[0].text;
    EXPECT_TRUE(ObjectRequests(server_).empty());
    EXPECT_FALSE(std::filesystem::exists(Local("system/data.dat")));
  }
  server_.SetListDelay(std::chrono::milliseconds(0));
}

// A file whose server stops sending part way is a failed download: its box names the file and
// why, the old file stays, and the launcher would end (code 0).
TEST_F(UpdateJob, AStalledDownloadFails) {
  Publish(server_, {{"data\\big.dat", MakeNoise(200'000, 3), 2.0, false, false, 10 * kMiB}});
  server_.SetBehaviour("data/big.dat.bz2", Behaviour::Stall);
  JobOptions options;
  options.stallSeconds = 1;
  const Outcome outcome = RunJob(options);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
  EXPECT_EQ(boxes_.Boxes()[0].text.rfind(Shown("data/big.dat") + "\n", 0), 0u)
      << boxes_.Boxes()[0].text;
  EXPECT_NE(boxes_.Boxes()[0].text.find("too slow"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Local("data/big.dat")));
}

TEST_F(UpdateJob, ListFailures) {
  Outcome outcome;

  // A list that would write outside the installation: refused, nothing written.
  server_.SetList("<files>" + ListEntry({"..\\escape.txt", "x"}, Bzip2("x")) + "</files>");
  server_.Put("escape.txt.bz2", Bzip2("x"));
  outcome = RunJob();
  EXPECT_TRUE(outcome.buttonsEnabled);
  EXPECT_EQ(boxes_.Boxes().back().text, "Unsafe path: ..\\escape.txt");
  EXPECT_TRUE(ObjectRequests(server_).empty());

  // An invalid hash ends the job without its final steps.
  server_.SetList("<files><normal path=\"a\" hash=\"xyz\"/></files>");
  outcome = RunJob();
  EXPECT_FALSE(outcome.buttonsEnabled);
  EXPECT_EQ(boxes_.Boxes().back().caption, "Error");
  EXPECT_EQ(boxes_.Boxes().back().text, "Invalid hash: xyz");
}

TEST_F(UpdateJob, AFailedListRequestShowsWhyAndStatusThree) {
  JobOptions options;
  options.address = std::make_unique<TestServer>()->Address();  // nobody listens there now
  const Outcome outcome = RunJob(options);
  EXPECT_EQ(outcome.statusIndex, 3);
  EXPECT_TRUE(outcome.buttonsEnabled);
  EXPECT_EQ(sink_.totalPosition, 1);
  EXPECT_EQ(sink_.fileMax, 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
  // No entry is current: the box holds libcurl's own words only.
  EXPECT_NE(boxes_.Boxes()[0].text.find("Couldn't connect to server"), std::string::npos)
      << boxes_.Boxes()[0].text;
}

TEST_F(UpdateJob, AFolderThatCannotBeCreatedFailsTheDownload) {
  WriteFile(Local("data"), "a file where a folder belongs");
  Publish(server_, {{"data\\x.txt", "x", 3.0}});
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "data\nFile exists");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Cannot write");
  EXPECT_TRUE(ObjectRequests(server_).empty());
  EXPECT_EQ(ReadFile(Local("data")), "a file where a folder belongs");
}

TEST_F(UpdateJob, AJobAskedToStopEndsAfterTheCheckWithoutDownloading) {
  Publish(server_, game_);
  JobOptions options;
  options.stopFirst = true;
  const Outcome outcome = RunJob(options);
  EXPECT_TRUE(ObjectRequests(server_).empty());
  EXPECT_FALSE(outcome.buttonsEnabled);
  EXPECT_FALSE(std::filesystem::exists(Local("readme.txt")));
}

TEST_F(UpdateJob, TheLauncherFileIsReplacedInPlaceWhenItDiffers) {
  const GameFile launcher{"bin\\orvalis-launcher", "#!/bin/sh\necho new\n"};
  Publish(server_, {{"a.txt", "a", 1.0}}, &launcher);
  WriteFile(Local("bin/orvalis-launcher"), "old");
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("bin/orvalis-launcher")), launcher.content);
  if (kFilesHaveExecuteBits) {
    EXPECT_NE(std::filesystem::status(Local("bin/orvalis-launcher")).permissions() &
                  std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
  }
  // Current now: no request for it.
  server_.ClearRequests();
  RunJob();
  EXPECT_TRUE(ObjectRequests(server_).empty());
  const auto requests = server_.Requests();
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(UpdateJob, ALauncherThatDoesNotMatchItsDigestStopsTheJob) {
  const GameFile launcher{"orvalis-launcher", "new"};
  Publish(server_, {{"a.txt", "a", 1.0}}, &launcher);
  server_.Put("orvalis-launcher.bz2", Bzip2("tampered"));
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusIndex, 3);
  EXPECT_TRUE(outcome.buttonsEnabled);
  EXPECT_EQ(boxes_.Boxes().back().text, "Hashes mismatch!");
  EXPECT_FALSE(std::filesystem::exists(Local("a.txt")));
}

}  // namespace
}  // namespace orvalis::test
