// Files from mirrors: a publication of the real publisher served by loopback servers, one the
// update address and the others its mirrors, which fail in every way a mirror fails. Every file
// must arrive byte-identical from the first source that serves it whole, and the list only ever
// from the update address.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "publisher.h"
#include "test_server.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

// How a mirror fails: for every file under o/, or not at all; or it is not there.
struct MirrorCase {
  const char* name;
  bool down;
  Behaviour behaviour;
};

class MirrorTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/data/world.pak"), MakeNoise(9'600'000, 1));  // a GET of its own
    for (int i = 0; i < 12; ++i) {
      WriteFile(Local("game/music/track" + std::to_string(i) + ".ogg"),
                MakeContent(static_cast<size_t>(3000 + i * 700), static_cast<unsigned>(i + 2)));
    }
    publish::PublishOptions options;
    options.gameDir = Local("game");
    options.outDir = Local("web");
    publish::Publish(options);
    fs::create_directory(Local("client"));
  }

  // Puts the whole web root into `server`, each file under o/ with `behaviour`.
  void Serve(TestServer& server, Behaviour behaviour) {
    const fs::path root = fs::canonical(Local("web"));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().lexically_relative(root).generic_string();
      if (path == "files.xml") {
        server.SetList(ReadFile(entry.path().string()));
        continue;
      }
      server.Put(path, ReadFile(entry.path().string()));
      if (path.rfind("o/", 0) == 0) server.SetBehaviour(path, behaviour);
    }
  }

  CommandResult Update(const std::vector<std::string>& mirrors, const std::string& origin) {
    std::string arguments = " --stall-timeout 1 --dir " + Local("client");
    for (const std::string& mirror : mirrors) arguments += " --mirror " + mirror;
    return RunCommand(std::string(ORVALIS_UPDATE) + arguments + " " + origin);
  }

  void ExpectClientEqualsGame() { ExpectSameFiles(Local("game"), Local("client")); }

  // The objects and packs a server was asked for.
  static size_t ObjectRequests(const TestServer& server) {
    size_t count = 0;
    for (const Request& request : server.Requests()) count += request.path.rfind("/o/", 0) == 0;
    return count;
  }
};

TEST_F(MirrorTest, EachFileComesFromTheFirstSourceThatServesItWhole) {
  const MirrorCase cases[] = {
      {"a mirror that serves everything", false, Behaviour::Normal},
      {"a mirror that is down", true, Behaviour::Normal},
      {"a mirror that serves other bytes", false, Behaviour::Corrupt},
      {"a mirror that has none of the files", false, Behaviour::Html404},
      {"a mirror that stalls", false, Behaviour::Stall},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Local("client"));
    fs::create_directory(Local("client"));
    TestServer origin, first, second;
    Serve(origin, Behaviour::Normal);
    Serve(first, c.behaviour);
    Serve(second, Behaviour::Normal);
    const std::string firstAddress = c.down ? "http://127.0.0.1:1/" : first.Address();
    const CommandResult run = Update({firstAddress, second.Address()}, origin.Address());
    first.ReleaseStalls();
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.out);
    // A mirror's failure is a line on the status, never a box.
    EXPECT_TRUE(run.err.empty()) << ::testing::PrintToString(run.err);
    ExpectClientEqualsGame();
    // The list from the update address alone; the files from the first mirror that serves them.
    EXPECT_EQ(ObjectRequests(origin), 0u);
    EXPECT_EQ(first.Requests().empty() ? 0u : 1u, c.down ? 0u : 1u);
    for (const Request& request : first.Requests()) EXPECT_NE(request.path, "/files.xml");
    const bool firstServes = !c.down && c.behaviour == Behaviour::Normal;
    EXPECT_EQ(ObjectRequests(second) > 0, !firstServes);
  }
}

TEST_F(MirrorTest, WhenEveryMirrorFailsTheUpdateAddressServesAndItsFailureIsTheUsualBox) {
  TestServer origin, mirror;
  Serve(origin, Behaviour::Normal);
  Serve(mirror, Behaviour::Corrupt);
  CommandResult run = Update({mirror.Address()}, origin.Address());
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  ExpectClientEqualsGame();
  EXPECT_GT(ObjectRequests(origin), 0u);

  fs::remove_all(Local("client"));
  fs::create_directory(Local("client"));
  TestServer broken;
  Serve(broken, Behaviour::Unavailable);
  run = Update({mirror.Address()}, broken.Address());
  EXPECT_EQ(run.code, 3) << ::testing::PrintToString(run.out);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err[0].rfind("Unable to download...", 0), 0u) << run.err[0];
}

}  // namespace
}  // namespace orvalis::test
