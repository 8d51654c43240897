// Publications served the way operators serve them on patch day: nginx with PHP-FPM as the
// origin and Apache Traffic Server caching in front of it, configured as the repository ships
// it. Whatever the cache keeps, every file must arrive byte-identical, and every immutable
// object must leave the origin at most once however many players ask for it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "programs_under_test.h"
#include "web_stack.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

// What a tool wrote to its error output, without what Wine says of itself there
// ("0508:err:ntlm:..." or "0504:fixme:file:...").
std::vector<std::string> ToolsOwnLines(const std::vector<std::string>& lines) {
  const std::regex wine("^[0-9a-f]{4}:(err|fixme|warn):.*");
  std::vector<std::string> own;
  for (const std::string& line : lines) {
    if (!std::regex_match(line, wine)) own.push_back(line);
  }
  return own;
}

class ThroughACache : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/system/textures/world.utx"), MakeNoise(3'000'000, 1));
    WriteFile(Local("game/maps/field.map"), MakeContent(2'500'000, 2));
    for (int i = 0; i < 40; ++i) {
      WriteFile(Local("game/music/track" + std::to_string(i) + ".ogg"),
                MakeContent(static_cast<size_t>(2000 + i * 900), static_cast<unsigned>(i + 3)));
    }
  }

  void Publish(const std::string& options = "") {
    const CommandResult run =
        RunCommand(programs_.publish + options + " " + programs_.Path(Local("game")) + " " +
                   programs_.Path(Local("web")));
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  }

  // A change in every way a patch day brings one: a hundred bytes of a large file, small files
  // changed, one added and one removed.
  void ChangeGame(unsigned round) {
    std::string texture = ReadFile(Local("game/system/textures/world.utx"));
    texture.replace(1'000'000 + round * 1000, 100,
                    std::string(100, static_cast<char>('a' + round)));
    WriteFile(Local("game/system/textures/world.utx"), texture);
    WriteFile(Local("game/music/track" + std::to_string(round) + ".ogg"),
              "remastered " + std::to_string(round));
    WriteFile(Local("game/music/bonus" + std::to_string(round) + ".ogg"), MakeContent(5000, round));
    fs::remove(Local("game/music/track" + std::to_string(20 + round) + ".ogg"));
  }

  std::string UpdateCommand(const std::string& client, const std::string& address) {
    return programs_.update + " --dir " + programs_.Path(Local(client)) + " " + address;
  }
  void ExpectUpdates(const std::string& client, const std::string& address,
                     const std::string& from = "game") {
    fs::create_directories(Local(client));
    const CommandResult run = RunCommand(UpdateCommand(client, address));
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.out)
                           << ::testing::PrintToString(run.err);
    EXPECT_EQ(ToolsOwnLines(run.err), std::vector<std::string>{});
    ExpectSameFiles(Local(from), Local(client));
  }

  // How often the origin was asked for each name under o/.
  std::map<std::string, int> ObjectRequests() const {
    std::map<std::string, int> asked;
    for (const LoggedRequest& r : origin_->Requests()) {
      if (r.path.rfind("/o/", 0) == 0) ++asked[r.path];
    }
    return asked;
  }
  void ExpectEveryObjectAskedOfTheOriginOnce() {
    const std::map<std::string, int> asked = ObjectRequests();
    EXPECT_FALSE(asked.empty());
    for (const auto& [path, times] : asked) EXPECT_EQ(times, 1) << path;
  }

  void StartServers(OriginOptions options = {}) {
    origin_ = std::make_unique<NginxOrigin>(Local("web"), Local("origin"), options);
    cache_ = std::make_unique<TrafficServerCache>(*origin_, Local("cache"));
  }

  const Programs programs_ = ProgramsUnderTest(ORVALIS_PUBLISH, ORVALIS_UPDATE);
  std::unique_ptr<NginxOrigin> origin_;
  std::unique_ptr<TrafficServerCache> cache_;
};

// Two players install, the publication changes three times (once while a player is halfway
// through its update), and each update ends on a whole installation of the list it began with.
TEST_F(ThroughACache, EveryObjectLeavesTheOriginOnceThroughAPublicationSwitchedMidUpdate) {
  Publish();
  // The objects come slowly enough from the origin that a publication can go live while a
  // player is still fetching them.
  StartServers({.objectRate = 2'000'000});
  ExpectUpdates("first", cache_->Address());
  ExpectUpdates("second", cache_->Address());

  ChangeGame(1);
  Publish();
  fs::copy(Local("game"), Local("game-2"), fs::copy_options::recursive);
  const std::string listTwo = ReadFile(Local("web/files.xml"));
  {
    BackgroundProgram halfway({"/bin/sh", "-c", UpdateCommand("first", cache_->Address())});
    // Once the player holds the second list (it keeps what it accepted), the third goes live.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists(Local("first/system/files.xml.kept")) ||
           ReadFile(Local("first/system/files.xml.kept")).find(listTwo) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the player never took the list";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ChangeGame(2);
    Publish();
    EXPECT_EQ(halfway.Wait(), 0) << ReadFile(Local("background.out"))
                                 << ReadFile(Local("background.err"));
    EXPECT_EQ(ToolsOwnLines(Lines(ReadFile(Local("background.err")))), std::vector<std::string>{});
  }
  ExpectSameFiles(Local("game-2"), Local("first"));
  ExpectUpdates("first", cache_->Address());
  ExpectUpdates("second", cache_->Address());
  ExpectUpdates("third", cache_->Address());
  ExpectEveryObjectAskedOfTheOriginOnce();
  // The cache keeps the list too and asks the origin again at each start: each publication's
  // list left the origin whole once (compressed), every other answer was a 304.
  size_t wholeLists = 0;
  const size_t listSize = ReadFile(Local("web/files.xml")).size();
  for (const LoggedRequest& r : origin_->Requests()) {
    if (r.path != "/files.xml" || r.status != 200) continue;
    ++wholeLists;
    EXPECT_LT(r.bodyBytes * 2, static_cast<long long>(listSize));
  }
  EXPECT_EQ(wholeLists, 3u);
  // A list that did not change since the player's last start comes back as a 304 (from the
  // cache, which asks the origin each time), and the kept copy is used as it stands.
  const auto kept = fs::last_write_time(Local("third/system/files.xml.kept"));
  ExpectUpdates("third", cache_->Address());
  EXPECT_EQ(fs::last_write_time(Local("third/system/files.xml.kept")), kept);
}

// Without immutable names a launcher still updates through the cache: by the named tree and
// batches, which the cache passes to the origin.
TEST_F(ThroughACache, APublicationWithoutImmutableNamesStillArrivesWhole) {
  Publish(" --no-immutable --no-block-maps");
  StartServers();
  ExpectUpdates("client", cache_->Address());
  ChangeGame(1);
  Publish(" --no-immutable --no-block-maps");
  ExpectUpdates("client", cache_->Address());
  EXPECT_TRUE(ObjectRequests().empty());
  bool batched = false;
  for (const LoggedRequest& r : origin_->Requests()) batched |= r.path == "/download.php";
  EXPECT_TRUE(batched);
}

// An operator gave the named tree a lifetime: the cache then serves a replaced object's earlier
// bytes under its name, which a launcher that reads immutable names never asks for.
TEST_F(ThroughACache, ANamedObjectTheCacheKeptStaleIsNeverNeeded) {
  Publish();
  StartServers({.namedTreeCached = true});
  ExpectUpdates("client", cache_->Address());
  const std::string named = "system/textures/world.utx.bz2";
  const auto throughCache = [&] {
    fs::remove(Local("fetched"));
    EXPECT_EQ(
        RunShell("curl -sf -o '" + Local("fetched") + "' '" + cache_->Address() + named + "'"), 0);
    return ReadFile(Local("fetched"));
  };
  const std::string first = throughCache();
  ChangeGame(1);
  Publish();
  ASSERT_NE(ReadFile(Local("web/" + named)), first);
  ASSERT_EQ(throughCache(), first);  // what the cache serves under the name is stale
  ExpectUpdates("client", cache_->Address());
}

// An origin that answers no ranges sends each pack whole where a run of it was asked for: the
// launcher takes those files through download.php instead.
TEST_F(ThroughACache, AnOriginWithoutRangesSendsPackedFilesThroughTheBatches) {
  Publish();
  origin_ =
      std::make_unique<NginxOrigin>(Local("web"), Local("origin"), OriginOptions{.ranges = false});
  ExpectUpdates("client", origin_->Address());
  ChangeGame(1);
  Publish();
  ExpectUpdates("client", origin_->Address());
  size_t batches = 0;
  for (const LoggedRequest& r : origin_->Requests()) batches += r.path == "/download.php";
  EXPECT_GE(batches, 2u);
}

// What an earlier launcher reads of a list this version publishes (it passes over attributes it
// does not know): the named tree and download.php alone must still bring every file.
TEST_F(ThroughACache, AnEarlierLaunchersRoadStillBringsEveryFile) {
  const auto asAnEarlierLauncherReadsIt = [&] {
    const fs::path list = fs::canonical(Local("web/files.xml"));
    const std::string text = ReadFile(list.string());
    const std::regex newer(R"( (object|pack|offset|map)="[^"]*")");
    fs::remove(list);
    WriteFile(list.string(), std::regex_replace(text, newer, ""));
  };
  Publish();
  asAnEarlierLauncherReadsIt();
  origin_ = std::make_unique<NginxOrigin>(Local("web"), Local("origin"));
  ExpectUpdates("client", origin_->Address());
  ChangeGame(1);
  Publish();
  asAnEarlierLauncherReadsIt();
  ExpectUpdates("client", origin_->Address());
  EXPECT_TRUE(ObjectRequests().empty());
}

}  // namespace
}  // namespace orvalis::test
