#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "filelist/file_record.h"
#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "platform/text.h"
#include "signing/ed25519_key.h"
#include "syscall_faults.h"
#ifndef _WIN32
#include "terminal_session.h"
#endif
#include "update/progress.h"

namespace orvalis::test {
namespace {

using filelist::ReadStamp;

using ToolRun = CommandResult;

class OrvalisUpdate : public GameFolderTest {
 protected:
  // Joins the arguments to the program's path as one command line and quotes nothing, so a caller
  // whose path may hold a space has to put the quotes in itself. It waits for the tool to end;
  // tests that need it still running use BackgroundProgram.
  ToolRun Tool(const std::string& arguments) {
    return RunCommand(std::string(ORVALIS_UPDATE) + " " + arguments);
  }

  TestServer server_;
  // Paths are written with backslashes, as the list names them, while the tests look for the files
  // on disk with forward slashes. The Cyrillic name takes non-ASCII text through the list, the
  // address, the console and the file system.
  const std::vector<GameFile> game_ = {
      {"system\\L2.exe", MakeContent(40'000, 1), 2.0, true},
      {"data\\Карта.map", MakeContent(5000, 2), 3.0},
  };
};

// Three runs over one folder: the first fetches everything, the second finds nothing to fetch, and
// the third reaches the same verdict with --full. The second also shows that --lang changes the
// language of the messages.
TEST_F(OrvalisUpdate, BringsAnEmptyFolderUpToDateThenFindsNothingToDo) {
  Publish(server_, game_);
  std::filesystem::create_directory(Local("game"));
  ToolRun run = Tool("--dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(run.out,
            (std::vector<std::string>{"Downloading updates list", "Checking files, please wait...",
                                      "Downloading " + Shown("system/L2.exe"),
                                      "Downloading " + Shown("data/Карта.map"),
                                      "Download complete, You may start the game"}));
  EXPECT_TRUE(run.err.empty());
  EXPECT_EQ(ReadFile(Local("game/system/L2.exe")), game_[0].content);
  EXPECT_EQ(ReadFile(Local("game/data/Карта.map")), game_[1].content);
  EXPECT_EQ(ReadFile(Local("game/system/data.dat")).size(), 8u);

  // Forgets the first run's requests, so that the count of one below belongs to the second run
  // alone and proves that no game file was fetched again.
  server_.ClearRequests();
  run = Tool("--dir " + Local("game") + " --lang ru " + server_.Address());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.back(), "Все файлы актуальны");
  EXPECT_EQ(server_.Requests().size(), 1u);  // the list only

  run = Tool("--full --dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");
}

TEST_F(OrvalisUpdate, ExitCodesAndMessages) {
  Publish(server_, game_);
  struct Case {
    const char* name;
    std::string arguments;
    int code;
    std::string firstErrorLine;
  } cases[] = {
      {"no address", "", 2, "orvalis-update: URL is required (see --help)"},
      {"unknown language", "--lang fr " + server_.Address(), 2, ""},
      {"address without a slash", "--dir " + Local(".") + " http://127.0.0.1:1/x", 1,
       "Error: Address is not ending with \"/\"! (Did you use Packsmith?)"},
      {"a 404 page for the list", "--dir " + Local(".") + " " + server_.Address() + "nothing/", 3,
       "Unable to download...: " + server_.Address() +
           "nothing/files.xml: the server answered 404 Not Found"},
  };
  test::WriteFile(Local("plain"), "a file where a folder would go");
  const Case unmade = {
      "a game folder that cannot be made", "--dir " + Local("plain/game") + " " + server_.Address(),
      2,
      "orvalis-update: cannot create the game folder " + Local("plain/game") + ": Not a directory"};
  for (const auto& c : {cases[0], cases[1], cases[2], cases[3], unmade}) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.name;
    ASSERT_FALSE(run.err.empty()) << c.name;
    EXPECT_EQ(run.err.size(), 1u) << c.name;
    if (!c.firstErrorLine.empty()) {
      EXPECT_EQ(run.err[0], c.firstErrorLine) << c.name;
    }
  }
  EXPECT_EQ(Tool("--help").code, 0);
  const ToolRun version = Tool("--version");
  EXPECT_EQ(version.code, 0);
  ASSERT_FALSE(version.out.empty());
  EXPECT_EQ(version.out[0].rfind("orvalis-update ", 0), 0u);
}

#ifndef _WIN32
// Real I/O failures met by the tool: a lock that cannot be taken for an I/O error is a failure
// (exit 3, its box), not another updater at work; a record of a broken download whose removal
// failed is removed by the next successful run.
TEST_F(OrvalisUpdate, RealIoFailuresEndAsFailuresAndTheNextRunMends) {
  if (WhyNoSyscallFaults()) GTEST_SKIP() << WhyNoSyscallFaults();
  Publish(server_, game_);
  std::filesystem::create_directory(Local("game"));
  const std::string command =
      std::string(ORVALIS_UPDATE) + " --dir \"" + Local("game") + "\" " + server_.Address();
  ToolRun run = RunCommand(WithFailedCall(command, "flock", 1));
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, (std::vector<std::string>{"Could not update files"}));
  ASSERT_EQ(run.err.size(), 1u);
  EXPECT_EQ(run.err[0], "Cannot read: " + Shown(Local("game") + "/") + " Input/output error");

  ASSERT_EQ(Tool("--dir \"" + Local("game") + "\" " + server_.Address()).code, 0);
  const std::string record = Local("game/data/Карта.map.orvalis-part.resume");
  WriteFile(record, "orvalis-resume 1\n");
  run = RunCommand(
      "strace -f -qq -o /dev/null -e trace=unlink,unlinkat -e inject=unlink:error=EIO"
      " -e inject=unlinkat:error=EIO " +
      command);
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_TRUE(Exists(record));
  run = Tool("--dir \"" + Local("game") + "\" " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_FALSE(Exists(record));
  EXPECT_EQ(ReadFile(Local("game/data/Карта.map")), game_[1].content);
}
#endif

#ifndef _WIN32
// A read that fails in the middle of a full check ends that file's digest like its end: the
// file is stale and fetched again, whether it was hashed alone or beside others in the lanes
// (one processor, so that the short file's share puts it in a lane and the long one alone).
TEST_F(OrvalisUpdate, AReadThatFailsDuringAFullCheckLeavesTheFileStaleAndItIsFetchedAgain) {
  if (WhyNoSyscallFaults()) GTEST_SKIP() << WhyNoSyscallFaults();
  std::vector<GameFile> game = game_;
  game.push_back({"data\\short.bin", MakeContent(100'000, 3), 2.0});
  game.push_back({"data\\long.bin", MakeContent(3'000'000, 4), 2.0});
  Publish(server_, game);
  std::filesystem::create_directory(Local("game"));
  const std::string arguments = "--full --dir \"" + Local("game") + "\" " + server_.Address();
  ASSERT_EQ(Tool(arguments).code, 0);
  for (const char* name : {"short.bin", "long.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = Local("game/data/") + name;
    // The second read of the file, and only of that file, fails.
    const ToolRun run = RunCommand("taskset -c 0 strace -f -qq -o /dev/null -P \"" + path +
                                   "\" -e trace=read -e inject=read:error=EIO:when=2 " +
                                   ORVALIS_UPDATE + " " + arguments);
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
    EXPECT_EQ(run.out, (std::vector<std::string>{"Downloading updates list",
                                                 "Checking files, please wait...",
                                                 "Downloading " + Shown("data/") + name,
                                                 "Download complete, You may start the game"}));
    EXPECT_EQ(ReadFile(path), game[std::string(name) == "short.bin" ? 2 : 3].content);
  }
}
#endif

// Files the server stopped listing go after a successful update, but only those this updater
// put in place: never the player's own files, files that came with the game, a file reached
// through a link, or anything outside the folder; --keep-removed keeps them all.
TEST_F(OrvalisUpdate, FilesTheServerNoLongerListsAreRemovedOnlyWhenTheUpdaterPlacedThem) {
  // All five are listed at first, but came.txt already lies in the folder with the right content.
  // The first run therefore places only the other four.
  const std::vector<GameFile> before = {
      {"a.txt", "a", 2.0},
      {"doc\\clang.txt", "clang", 2.0},
      {"doc\\kept.txt", "kept", 2.0},
      {"maps\\linked.map", "linked", 2.0},
      {"came.txt", "came with the game", 2.0},
  };
  const std::string game = Local("game");
  WriteFile(game + "/came.txt", "came with the game");  // intact: never fetched, never placed
  WriteFile(game + "/screenshots/shot.png", "the player's own");
  Publish(server_, before);
  ASSERT_EQ(Tool("--dir \"" + game + "\" " + server_.Address()).code, 0);
  // The maps folder moves out of the game folder and is linked back (where anyone may link).
  const std::string outside = NewTemporaryFolder("outside");
  if (kUnixNamesAndLinks) {
    std::filesystem::rename(game + "/maps", outside + "/maps");
    std::filesystem::create_directory_symlink(outside + "/maps", game + "/maps");
  }

  Publish(server_, {before[0]});
  // Goes before the plain run on purpose of order: the files must survive it and still be known as
  // placed by the updater, or the next run would not remove them.
  ToolRun run = Tool("--keep-removed --dir \"" + game + "\" " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");
  EXPECT_TRUE(Exists(game + "/doc/clang.txt"));

  run = Tool("--dir \"" + game + "\" " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  // Four files were placed and a.txt is still listed, which leaves three to remove. Where the maps
  // folder became a link, linked.map is reached through it and stays, so the count is two;
  // elsewhere it is an ordinary file and goes as well.
  EXPECT_EQ(run.out.back(), kUnixNamesAndLinks ? "Removed 2 files the server no longer lists"
                                               : "Removed 3 files the server no longer lists");
  EXPECT_FALSE(Exists(game + "/doc/clang.txt"));
  EXPECT_FALSE(Exists(game + "/doc/kept.txt"));
  EXPECT_EQ(ReadFile(game + "/a.txt"), "a");
  EXPECT_EQ(ReadFile(game + "/came.txt"), "came with the game");
  EXPECT_EQ(ReadFile(game + "/screenshots/shot.png"), "the player's own");
  if (kUnixNamesAndLinks) {
    // The file must survive at its real place, outside the game folder.
    EXPECT_EQ(ReadFile(outside + "/maps/linked.map"), "linked");
  }

  // Nothing more to remove: the record forgot what went.
  run = Tool("--dir \"" + game + "\" " + server_.Address());
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");
  std::filesystem::remove_all(outside);
}

// --check: what an update would fetch or remove, one line each, nothing changed, and an exit
// code that says whether the folder is up to date.
TEST_F(OrvalisUpdate, CheckSaysWhatAnUpdateWouldDoAndChangesNothing) {
  const std::string game = Local("game");
  const std::vector<GameFile> published = {
      {"a.txt", "a", 2.0}, {"b.txt", "b", 2.0}, {"gone.txt", "gone", 2.0}};
  Publish(server_, published);
  ASSERT_EQ(Tool("--dir \"" + game + "\" " + server_.Address()).code, 0);
  const std::string check = "--check --dir \"" + game + "\" " + server_.Address();
  ToolRun run = Tool(check);
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.out);
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");

  // Against the folder this makes one file of each kind: a.txt unchanged in the list, b.txt with
  // new content and a higher number, new.txt added, and gone.txt no longer listed.
  Publish(server_, {published[0], {"b.txt", "b2", 3.0}, {"new.txt", "new", 3.0}});
  WriteFile(game + "/a.txt", "damaged");  // trusted by the quick check, found by --full
  // From here on the server's record covers the quick check and the full one together; the loop
  // further down inspects both.
  server_.ClearRequests();
  run = Tool(check);
  EXPECT_EQ(run.code, 6);
  const std::vector<std::string> quick = {"missing: new.txt", "stale: b.txt",
                                          "unexpected: gone.txt"};
  // Guards the step back from end() below. Only the last lines are compared, since progress lines
  // may come before them.
  ASSERT_GE(run.out.size(), quick.size());
  EXPECT_EQ(std::vector<std::string>(run.out.end() - 3, run.out.end()), quick)
      << ::testing::PrintToString(run.out);
  // The full check also finds the damaged a.txt, whose number in the list did not change, so one
  // more line is expected. Lines are grouped as missing, stale and unexpected, and sorted by name
  // within the stale group.
  run = Tool("--full " + check);
  EXPECT_EQ(run.code, 6);
  const std::vector<std::string> full = {"missing: new.txt", "stale: a.txt", "stale: b.txt",
                                         "unexpected: gone.txt"};
  ASSERT_GE(run.out.size(), full.size());
  EXPECT_EQ(std::vector<std::string>(run.out.end() - 4, run.out.end()), full)
      << ::testing::PrintToString(run.out);
  // Nothing was fetched or changed.
  for (const Request& request : server_.Requests()) EXPECT_EQ(request.path, "/files.xml");
  EXPECT_EQ(ReadFile(game + "/a.txt"), "damaged");
  EXPECT_EQ(ReadFile(game + "/b.txt"), "b");
  EXPECT_TRUE(Exists(game + "/gone.txt"));
  EXPECT_FALSE(Exists(game + "/new.txt"));
  // The stamp still holds 2.0 although the list now goes up to 3.0. Had the check moved it on, a
  // later quick run could take the old b.txt for current.
  EXPECT_EQ(ReadStamp(game + "/system/data.dat"), 2.0);
  // A check that cannot run is a failure.
  EXPECT_EQ(Tool("--check --dir \"" + game + "\" " + server_.Address() + "nothing/").code, 3);
}

// The private key given where the public one belongs: refused at once, naming the file, on a
// terminal too, where an updater must never ask for a passphrase.
TEST_F(OrvalisUpdate, APrivateKeyGivenToTrustIsRefusedWithoutAsking) {
  // The key is written under a passphrase, so code that simply tried to load it would have a
  // reason to ask for one.
  const signing::SigningKey key = signing::SigningKey::Generate();
  WriteFile(Local("key"), key.PrivateKeyPem(std::string("a passphrase")));
  const std::string command =
      std::string(ORVALIS_UPDATE) + " --trust " + Local("key") + " " + server_.Address();
  const std::string refusal = Local("key") + ": a private key, not a public key";
  const ToolRun run = RunCommand(command);
  EXPECT_EQ(run.code, 2);
  ASSERT_EQ(run.err.size(), 1u);
  // Only the start of the line is compared, because more text may follow the refusal.
  EXPECT_EQ(run.err[0].rfind("orvalis-update: " + refusal, 0), 0u) << run.err[0];
#ifndef _WIN32
  const TerminalRun typed = RunOnTerminal(command, {}, 10);
  EXPECT_EQ(typed.code, 2);
  EXPECT_NE(typed.screen.find(refusal), std::string::npos) << typed.screen;
  // OpenSSL's own prompt spells it "pass phrase", in two words, so finding that on the screen
  // would mean the key had been opened for reading.
  EXPECT_EQ(typed.screen.find("pass phrase"), std::string::npos) << typed.screen;
#endif
}

TEST_F(OrvalisUpdate, AGameFolderThatDoesNotExistIsMade) {
  Publish(server_, game_);
  // Neither folder exists, so the tool has to make two levels.
  const ToolRun run = Tool("--dir " + Local("new/deeper") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  for (const auto& file : game_) {
    EXPECT_EQ(
        test::ReadFile(Local("new/deeper/" + update::LocalPath(platform::Utf8ToUtf16(file.path)))),
        file.content);
  }
}

TEST_F(OrvalisUpdate, TlsIsVerifiedAndAPrivateCaCanBeTrusted) {
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
  GTEST_SKIP() << "certificate checks cannot be proven under Wine (its Schannel accepts a "
                  "certificate for the wrong host with verification on); the Linux build runs "
                  "this test";
#else
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      Local("key.pem") + " -out " + Local("cert.pem") + " >/dev/null 2>&1";
  // The server below is built from these two files, so the test cannot go on without them.
  ASSERT_EQ(std::system(make.c_str()), 0);
  TestServer tls(Local("cert.pem"), Local("key.pem"));
  Publish(tls, game_);
  std::filesystem::create_directory(Local("game"));

  ToolRun run = Tool("--dir " + Local("game") + " " + tls.Address());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out.back(), "Could not update files");
  EXPECT_EQ(run.err,
            (std::vector<std::string>{
                "Unable to download...: SSL certificate problem: self-signed certificate"}));

  // A self-signed certificate is its own issuer, so the same file serves as the trusted authority.
  run = Tool("--dir " + Local("game") + " --cacert " + Local("cert.pem") + " " + tls.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(ReadFile(Local("game/system/L2.exe")), game_[0].content);
#endif
}

TEST_F(OrvalisUpdate, AFailedDownloadExitsThreeAndKeepsTheStamp) {
  Publish(server_, game_);
  // The list still names the file; only its compressed object is missing. The run therefore gets
  // past the list and fails on the download itself.
  server_.SetBehaviour("data/Карта.map.bz2", Behaviour::Missing);
  const ToolRun run = Tool("--dir " + Local(".") + " " + server_.Address());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out.back(), "Could not update files");
  ASSERT_EQ(run.err.size(), 1u);
  EXPECT_EQ(run.err[0],
            "Unable to download...: data\\Карта.map Path is case-sensitive - try to correct it.");
  // Without a stamp the next run cannot mistake the half-updated folder for a finished one.
  EXPECT_FALSE(std::filesystem::exists(Local("system/data.dat")));
}

// Holds an update at the moment of replacing a file: the folder has an old world.dat, the list
// names a new one, and the server stalls while sending it.
class InterruptedUpdate : public OrvalisUpdate {
 protected:
  void SetUp() override {
    OrvalisUpdate::SetUp();
    std::filesystem::create_directories(Local("game"));
    WriteFile(Local("game/world.dat"), old_);
    Publish(server_, published_);
    server_.SetBehaviour("world.dat.bz2", Behaviour::Stall);
  }
  // Starts the tool in the background and returns once its temporary file appears. By then the
  // tool is past the list and inside the download, where the stall keeps it, so the caller can act
  // without racing the replacement.
  std::unique_ptr<BackgroundProgram> StartStalled() {
    auto tool = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{ORVALIS_UPDATE, "--dir", Local("game"), server_.Address()});
    while (!std::filesystem::exists(Local("game/world.dat.orvalis-part"))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return tool;
  }
  // The two go together: neither the old content may be touched nor a stamp written while the new
  // file is incomplete.
  void ExpectOldFileOnly() {
    EXPECT_EQ(ReadFile(Local("game/world.dat")), old_);
    EXPECT_FALSE(std::filesystem::exists(Local("game/system/data.dat")));
  }

  const std::string old_ = "the old world";
  const std::vector<GameFile> published_ = {
      {"world.dat", MakeNoise(300'000, 9), 4.0, false, false, 10 * 1024 * 1024}};
};

// kill -9 in the middle of replacing a file: the old file is still whole and trusted by
// nobody new; the next run reuses the temporary name and finishes the job.
TEST_F(InterruptedUpdate, AKilledUpdaterLeavesTheOldFileAndTheNextRunFinishes) {
  const auto tool = StartStalled();
  tool->Kill();
  EXPECT_EQ(tool->Wait(), BackgroundProgram::kKilled);
  ExpectOldFileOnly();

  // The stall was set in SetUp and would hold this run as well.
  server_.SetBehaviour("world.dat.bz2", Behaviour::Normal);
  const ToolRun run = Tool("--dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(ReadFile(Local("game/world.dat")), published_[0].content);
  EXPECT_FALSE(std::filesystem::exists(Local("game/world.dat.orvalis-part")));
  // The stamp takes the number the list gives world.dat.
  EXPECT_EQ(ReadStamp(Local("game/system/data.dat")), 4.0);
}

// A broken download is continued: within the run after a stall, with a line for the retry and
// one for the continuation; and by the next run after the updater was killed, from its record,
// even when the file got output that the record does not yet vouch for.
class ContinuedUpdate : public OrvalisUpdate {
 protected:
  void SetUp() override {
    OrvalisUpdate::SetUp();
    std::filesystem::create_directories(Local("game"));
    Publish(server_, {world_});
    // The same compressed object the server is expected to send. The tests place their breaks and
    // count bytes by its size, so the two must be equal in length.
    object_ = Bzip2(world_.content);
  }
  // Gives the range of the first recorded request that has one, or empty text when every request
  // asked for a whole object; the callers' "bytes=" test then fails. Requests of earlier runs
  // count too, unless they were cleared.
  std::string Continuation() const {
    for (const Request& request : server_.Requests()) {
      if (!request.range.empty()) return request.range;
    }
    return "";
  }
  const GameFile world_ = {"world.dat", MakeNoise(6'000'000, 19), 4.0, false, false, 10 << 20};
  std::string object_;
};

TEST_F(ContinuedUpdate, AStalledDownloadIsTriedAgainAndContinued) {
  // The server stops halfway for 3 s, longer than the tool's stall timeout of 1 s, so it is the
  // tool that gives up the connection and tries again.
  server_.SetBreak("world.dat.bz2", {object_.size() / 2, 1, true, std::chrono::seconds(3)});
  const ToolRun run = Tool("--stall-timeout 1 --dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  const std::string from = Continuation();
  ASSERT_EQ(from.rfind("bytes=", 0), 0u) << from;
  // Skips the six characters of "bytes=", and the conversion stops at the dash: "bytes=3000000-"
  // gives 3000000.
  const int64_t kept = std::stoll(from.substr(6));
  // The two interruption lines belong to one retry, counted down from 2 s to 1 s, which is why
  // both say (1/5). The amount in the resuming line is worked out from the range the server really
  // received.
  EXPECT_EQ(run.out,
            (std::vector<std::string>{"Downloading updates list", "Checking files, please wait...",
                                      "Downloading world.dat",
                                      "Download interrupted, trying again in 2 s: world.dat (1/5)",
                                      "Download interrupted, trying again in 1 s: world.dat (1/5)",
                                      "Resuming world.dat at " + Utf8(update::AmountText(kept)),
                                      "Download complete, You may start the game"}));
  EXPECT_EQ(ReadFile(Local("game/world.dat")), world_.content);
  // A stall timeout of zero is refused as a wrong argument.
  EXPECT_EQ(Tool("--stall-timeout 0 " + server_.Address()).code, 2);
}

TEST_F(ContinuedUpdate, AKilledUpdatersDownloadIsContinuedByTheNextRun) {
  server_.SetBreak("world.dat.bz2", {object_.size() * 7 / 10, 1, true, std::chrono::seconds(60)});
  BackgroundProgram tool({ORVALIS_UPDATE, "--dir", Local("game"), server_.Address()});
  const std::string record = Local("game/world.dat.orvalis-part.resume");
  // The record follows the written output at most a second behind, stalled or not: once the
  // server has sent 70 % and stalls, the record comes to vouch for more than half the object.
  const auto vouches = [&] {
    // The record may not exist yet; empty text has no block line and counts as not vouching.
    const std::string text = Exists(record) ? ReadFile(record) : "";
    // The newline before the word ties the match to the start of a line.
    const size_t block = text.find("\nblock ");
    if (block == std::string::npos) return false;
    // Skips the seven characters of "\nblock " to the number after it, which is a position in
    // bits.
    const uint64_t bit = std::strtoull(text.c_str() + block + 7, nullptr, 10);
    // Divided by 8 the position is in bytes: bit 32000000 is byte 4000000. Waiting also for the
    // server to have sent its 70 % makes sure that the kill falls into the stall.
    return bit / 8 > object_.size() / 2 &&
           server_.BytesSent("world.dat.bz2") >= static_cast<int64_t>(object_.size() * 7 / 10);
  };
  // Bounds the wait, so that a record that never gets far enough ends in the assertion below and
  // not in an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!vouches() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(vouches());
  tool.Kill();
  EXPECT_EQ(tool.Wait(), BackgroundProgram::kKilled);
  server_.ReleaseStalls();
  // Output that arrived after the last record: the next run cuts it off.
  const std::string temporary = Local("game/world.dat.orvalis-part");
  // Reads the file and writes it back longer, since the added text must follow what the tool
  // itself wrote.
  WriteFile(temporary, ReadFile(temporary) + "output the record does not vouch for");
  // Both counts start anew, so that the range and the bytes checked below come from the continuing
  // run only.
  server_.ClearRequests();
  server_.ResetBytesSent();

  const ToolRun run = Tool("--dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  const std::string from = Continuation();
  ASSERT_EQ(from.rfind("bytes=", 0), 0u) << from;
  const int64_t kept = std::stoll(from.substr(6));
  EXPECT_GT(kept, static_cast<int64_t>(object_.size() / 2));
  // Exactly the rest was sent. With an object of 6000000 bytes and 4000000 kept, that is 2000000;
  // a larger count would mean that something was fetched twice.
  EXPECT_EQ(server_.BytesSent("world.dat.bz2"), static_cast<int64_t>(object_.size()) - kept);
  EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                      "Resuming world.dat at " + Utf8(update::AmountText(kept))),
            run.out.end())
      << ::testing::PrintToString(run.out);
  // The whole file matches, so the text added after the last record did not end up in it.
  EXPECT_EQ(ReadFile(Local("game/world.dat")), world_.content);
  EXPECT_FALSE(Exists(temporary));
  EXPECT_FALSE(Exists(record));
  EXPECT_EQ(ReadStamp(Local("game/system/data.dat")), 4.0);
}

// While one updater works, a second one on the same folder is turned away with its own exit
// code; a stop request (SIGTERM, Ctrl+Break) asks the first to stop, and it ends promptly,
// leaving the old file whole.
TEST_F(InterruptedUpdate, ASecondUpdaterIsTurnedAwayAndAStopRequestStopsTheFirst) {
  const auto first = StartStalled();
  const ToolRun second = Tool("--dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(second.code, 4);
  ASSERT_EQ(second.err.size(), 1u);
  // A prefix test again: the line may go on after the folder's name.
  EXPECT_EQ(second.err[0].rfind("Update in progress: Another update of this game folder is "
                                "running: " +
                                    Shown(Local("game")),
                                0),
            0u)
      << second.err[0];
  // Not even the line about the updates list appears, so the second updater gives up before it
  // downloads anything.
  EXPECT_TRUE(second.out.empty());

  ASSERT_TRUE(first->RequestStop(FolderName()));
  // A requested stop has an exit code of its own, apart from failure (3) and from being turned
  // away (4).
  EXPECT_EQ(first->Wait(), 5);
  ExpectOldFileOnly();
  // Unlike a killed updater, a stopped one still gets to remove its temporary file.
  EXPECT_FALSE(std::filesystem::exists(Local("game/world.dat.orvalis-part")));
  EXPECT_TRUE(ReadFile("background.err").empty()) << ReadFile("background.err");
}

}  // namespace
}  // namespace orvalis::test
