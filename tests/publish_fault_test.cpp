// The publisher meeting real I/O failures (injected with strace) and web roots damaged by hand:
// whatever fails, the site keeps showing a whole publication, and the next run mends the rest.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/files.h"
#include "syscall_faults.h"

namespace orvalis::publish {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class PublishFaultTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/system/L2.exe"), test::MakeContent(30'000, 1));
    WriteFile(Local("game/maps/town.map"), test::MakeContent(5000, 2));
  }

  // The tool's command line for the game folder and web root of this test; one job, so that
  // every call is made by one thread and counted as strace counts it.
  std::string Command(const std::string& game = "game") const {
    return std::string(ORVALIS_PUBLISH) + " --jobs 1 '" + Local(game) + "' '" + Local("web") + "'";
  }

  // Publishes the game folder `runs` times afresh, changing a file after each run.
  void PublishThenChange(int runs) {
    fs::remove_all(Local("web"));
    fs::remove_all(Local("web.publications"));
    for (int run = 0; run < runs; ++run) {
      ASSERT_EQ(test::RunCommand(Command()).code, 0);
      WriteFile(Local("game/maps/town.map"), "changed " + std::to_string(++changes_));
    }
  }

  // The link leads to a publication whose list names the changed file and whose objects match.
  void ExpectTheChangedPublicationIsLive() {
    std::error_code error;
    const fs::path live = fs::canonical(platform::FsPath(Local("web")), error);
    ASSERT_FALSE(error) << "the web root's link leads nowhere";
    const std::string list = test::ReadPath(live / "files.xml");
    EXPECT_NE(list.find(test::Md5Hex(ReadFile(Local("game/maps/town.map")))), std::string::npos);
    EXPECT_EQ(test::Bunzip2(test::ReadPath(live / "maps/town.map.bz2")),
              ReadFile(Local("game/maps/town.map")));
  }

  int changes_ = 0;
};

// Every call after the link's rename fails in turn (opening the folders, flushing them, removing
// the publication before the one replaced): the run says what failed, the new publication stays
// live, and the next run succeeds and publishes the same list.
TEST_F(PublishFaultTest, AFailureAfterTheSwitchLeavesTheNewPublicationLive) {
  if (test::WhyNoSyscallFaults()) GTEST_SKIP() << test::WhyNoSyscallFaults();
  PublishThenChange(2);
  const std::vector<test::TracedCall> trace =
      test::TraceCalls(Command(), "rename,fsync,openat,unlinkat");
  const std::string switchMarker = "web.switching\", \"" + Local("web") + "\"";
  const std::vector<test::TracedCall> after =
      test::CallsAfter(trace, switchMarker, {"fsync", "openat", "unlinkat"});
  ASSERT_GE(after.size(), 6u) << "the trace shows no switch, or no clearing after it";
  for (const test::TracedCall& call : after) {
    SCOPED_TRACE(call.line);
    PublishThenChange(2);
    const test::CommandResult failed =
        test::RunCommand(test::WithFailedCall(Command(), call.name, call.ordinal));
    ExpectTheChangedPublicationIsLive();
    if (failed.code != 0) {
      ASSERT_FALSE(failed.err.empty());
      EXPECT_NE(failed.err.back().find("is live, but"), std::string::npos) << failed.err.back();
    }
    const std::string listAfterFailure = ReadFile(Local("web/files.xml"));
    const test::CommandResult next = test::RunCommand(Command());
    EXPECT_EQ(next.code, 0) << ::testing::PrintToString(next.err);
    EXPECT_EQ(ReadFile(Local("web/files.xml")), listAfterFailure);
    ExpectTheChangedPublicationIsLive();
  }
}

// A web root whose link leads nowhere (its publication removed by hand) shows the newest whole
// publication again, or is built afresh when none is left; the run names what it mended.
TEST_F(PublishFaultTest, ALinkThatLeadsNowhereIsMendedByTheNextRun) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& publications);
    const char* note;
  } cases[] = {
      {"the live publication removed",
       [](const std::string& publications) { fs::remove_all(publications + "/2"); },
       "it shows web.publications/1 again"},
      {"every publication removed",
       [](const std::string& publications) { fs::remove_all(publications); },
       "no whole publication was left"},
      {"the one before is unfinished",
       [](const std::string& publications) {
         fs::remove_all(publications + "/2");
         fs::remove(publications + "/1/files.xml");
       },
       "no whole publication was left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishThenChange(1);
    ASSERT_EQ(test::RunCommand(Command()).code, 0);
    ASSERT_EQ(fs::read_symlink(Local("web")), fs::path("web.publications/2"));
    c.damage(Local("web.publications"));
    const test::CommandResult mended = test::RunCommand(Command());
    EXPECT_EQ(mended.code, 0) << ::testing::PrintToString(mended.err);
    ASSERT_FALSE(mended.err.empty());
    EXPECT_NE(mended.err[0].find(c.note), std::string::npos) << mended.err[0];
    ExpectTheChangedPublicationIsLive();
    const test::CommandResult again = test::RunCommand(Command());
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.err.empty()) << ::testing::PrintToString(again.err);
  }
}

// What the game folder holds beside files: a FIFO, a socket and a device are left out and
// named; every link that leads out of the folder is named in the one refusal.
TEST_F(PublishFaultTest, NamesWhatItLeavesOutAndEveryLinkOut) {
  ASSERT_EQ(::mkfifo(Local("game/maps/pipe").c_str(), 0600), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Local("game/system/socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listening);
  fs::create_symlink("/etc/hostname", Local("game/a-link"));
  fs::create_directory_symlink("/usr/share", Local("game/system/shared"));
  test::CommandResult run = test::RunCommand(Command());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, (std::vector<std::string>{
                         "orvalis-publish: a-link: a symbolic link that leads out of " +
                             fs::canonical(Local("game")).string(),
                         "orvalis-publish: system/shared: a symbolic link that leads out of " +
                             fs::canonical(Local("game")).string()}));
  EXPECT_FALSE(fs::exists(Local("web")));

  fs::remove(Local("game/a-link"));
  fs::remove(Local("game/system/shared"));
  run = test::RunCommand(Command());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, (std::vector<std::string>{
                         "orvalis-publish: maps/pipe: a FIFO, not a regular file; left out of "
                         "the list",
                         "orvalis-publish: system/socket: a socket, not a regular file; left out "
                         "of the list"}));
  EXPECT_EQ(run.out, (std::vector<std::string>{
                         "2 files: 2 new, 0 changed, 0 unchanged, 0 removed; 0.0 MB written"}));
}

}  // namespace
}  // namespace orvalis::publish
