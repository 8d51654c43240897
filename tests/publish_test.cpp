#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "filelist/file_list.h"
#include "fixtures.h"
#include "mapped_blocks.h"
#include "patch/block_map.h"
#include "platform/executable_format.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/text.h"
#include "publication.h"
#include "publisher.h"
#include "signing/list_signature.h"
#include "signing/sha256.h"
#include "update/path_warning.h"
#ifndef _WIN32
#include "terminal_session.h"
#endif

namespace orvalis::publish {
namespace {

namespace fs = std::filesystem;
using test::Bunzip2;
using test::Bzip2;
using test::Md5Hex;
using test::ReadFile;
using test::WriteFile;

struct Published {
  update::WorkList files;
  update::File self;
};

Published ReadList(const std::string& path) {
  test::RecordingPresenter boxes;
  test::PresenterDisplay display;
  Published published;
  EXPECT_FALSE(filelist::ParseFileList(ReadFile(path), published.files, published.self,
                                       update::TooLongWarning(display.display)));
  EXPECT_TRUE(boxes.Boxes().empty());
  return published;
}

int64_t ChangeTime(const std::string& path) {
  const auto identity = platform::PlainFileIdentity(path);
  return identity ? identity->modifiedNs : -1;
}

// The UTF-8 path of `relative` (with "/" separators) inside `folder`.
std::string In(const fs::path& folder, const std::string& relative) {
  return platform::Utf8Path(folder / platform::FsPath(relative));
}

// Why a test of the web root's link cannot run here, or nothing.
const char* WhyNoLinks() {
  return platform::kFoldersSwitchByLink ? nullptr
                                        : "this system switches the web root as a plain folder, "
                                          "without links";
}

class PublishTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/system/L2.exe"), test::MakeContent(30'000, 1));
    WriteFile(Local("game/system/l2.ini"), "[Engine]\n");
    WriteFile(Local("game/maps/Жёлтый город.map"), test::MakeContent(5000, 2));
    WriteFile(Local("game/empty.dat"), "");
    WriteFile(Local("game/orvalis-launcher"), "launcher v1");
    options_.gameDir = Local("game");
    options_.outDir = Local("web");
    options_.criticalGlobs = {"system/*.exe"};
    options_.onceGlobs = {"*.ini"};
    options_.self = {"orvalis-launcher"};
    options_.jobs = 2;
  }

  PublishOptions options_;
};

TEST_F(PublishTest, WritesTheListTheLauncherReadsAndOneObjectPerFile) {
  const PublishSummary summary = Publish(options_);
  EXPECT_EQ(summary.files, 5);
  EXPECT_EQ(summary.added, 5);
  const Published list = ReadList(Local("web/files.xml"));
  ASSERT_EQ(list.files.size(), 4u);
  EXPECT_EQ(list.self.path, u"orvalis-launcher");
  EXPECT_EQ(list.self.size, static_cast<int64_t>(fs::file_size(Local("web/orvalis-launcher.bz2"))));
  EXPECT_EQ(Bunzip2(ReadFile(Local("web/orvalis-launcher.bz2"))), "launcher v1");
  const double stamp = list.files.begin()->timestamp;
  EXPECT_GT(stamp, 1.7e9);  // the Unix time of publication
  for (const update::File& entry : list.files) {
    const std::string path = update::LocalPath(entry.path);
    const std::string content = ReadFile(Local("game/" + path));
    const std::string object = ReadFile(Local("web/" + path + ".bz2"));
    EXPECT_EQ(entry.size, static_cast<int64_t>(object.size())) << path;
    EXPECT_EQ(filelist::HashText(entry.hash), Md5Hex(content)) << path;
    EXPECT_EQ(Bunzip2(object), content) << path;
    EXPECT_EQ(entry.length, static_cast<int64_t>(content.size())) << path;
    EXPECT_EQ(entry.critical, path == test::Shown("system/L2.exe")) << path;
    EXPECT_EQ(entry.once, path == test::Shown("system/l2.ini")) << path;
    EXPECT_EQ(entry.timestamp, stamp);
  }
  // Attribute order and the separators of the written text.
  const std::string text = ReadFile(Local("web/files.xml"));
  EXPECT_NE(text.find("<critical path=\"system\\L2.exe\" size=\""), std::string::npos);
  EXPECT_NE(text.find("\" once=\"once\" length=\""), std::string::npos);
  EXPECT_LT(text.find("<self "), text.find("<normal "));
  EXPECT_TRUE(fs::exists(Local("web/download.php")));
}

TEST_F(PublishTest, PublishingAgainOnlyTouchesWhatChanged) {
  Publish(options_);
  const Published before = ReadList(Local("web/files.xml"));
  const double firstStamp = before.files.begin()->timestamp;
  const int64_t keptObjectTime = ChangeTime(Local("web/maps/Жёлтый город.map.bz2"));

  WriteFile(Local("game/system/L2.exe"), "changed");
  WriteFile(Local("game/empty.dat"), "no longer empty");
  WriteFile(Local("game/music/new.ogg"), "new");
  fs::remove(Local("game/system/l2.ini"));
  const PublishSummary summary = Publish(options_);
  EXPECT_EQ(summary.added, 1);
  EXPECT_EQ(summary.changed, 2);
  EXPECT_EQ(summary.unchanged, 2);  // the map and the launcher
  EXPECT_EQ(summary.removed, 1);

  const Published after = ReadList(Local("web/files.xml"));
  for (const update::File& entry : after.files) {
    const std::string path = update::LocalPath(entry.path);
    if (path == test::Shown("maps/Жёлтый город.map")) {
      EXPECT_EQ(entry.timestamp, firstStamp);
    } else {
      EXPECT_GT(entry.timestamp, firstStamp) << path;
    }
    EXPECT_EQ(Bunzip2(ReadFile(Local("web/" + path + ".bz2"))), ReadFile(Local("game/" + path)));
  }
  EXPECT_EQ(ChangeTime(Local("web/maps/Жёлтый город.map.bz2")), keptObjectTime);
  EXPECT_FALSE(fs::exists(Local("web/system/l2.ini.bz2")));

  // Nothing changed: nothing is compressed and every stamp stays.
  const PublishSummary again = Publish(options_);
  EXPECT_EQ(again.unchanged, 5);
  EXPECT_EQ(again.added + again.changed + again.removed, 0);
}

TEST_F(PublishTest, NewStampsPassAnEarlierStampFromTheFuture) {
  Publish(options_);
  std::string list = ReadFile(Local("web/files.xml"));
  const double future = 4e9;
  const std::string hex = filelist::StampText(future);
  // Rewrite every stamp to one far in the future, as a clock that ran ahead would have.
  for (size_t at = list.find("timestamp=\""); at != std::string::npos;
       at = list.find("timestamp=\"", at + 1)) {
    list.replace(at + 11, 16, hex);
  }
  WriteFile(Local("web/files.xml"), list);
  WriteFile(Local("game/system/L2.exe"), "changed");
  Publish(options_);
  for (const update::File& entry : ReadList(Local("web/files.xml")).files) {
    if (entry.path == u"system\\L2.exe") {
      EXPECT_GT(entry.timestamp, future);
    }
  }
}

TEST_F(PublishTest, RefusesWhatItCannotPublishAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(PublishOptions&)> arrange;
    std::string message;
    bool unixOnly = false;  // a name or link that Windows cannot hold
  } cases[] = {
      {"a \"*\" in a name", [](PublishOptions& o) { WriteFile(In(o.gameDir, "a*b.txt"), "x"); },
       "a*b.txt", true},
      {"a link out of the folder",
       [](PublishOptions& o) { fs::create_symlink("/etc/hostname", o.gameDir / "outside"); },
       "outside", true},
      {"a --self outside the folder", [](PublishOptions& o) { o.self = {"../elsewhere"}; },
       "--self"},
      {"a web root inside the game folder", [](PublishOptions& o) { o.outDir = o.gameDir / "www"; },
       "inside the game folder"},
      {"a web root that holds the game folder",
       [](PublishOptions& o) { o.outDir = o.gameDir.parent_path(); }, "holds the game folder"},
      {"two paths that differ only in letter case",
       [](PublishOptions& o) { WriteFile(In(o.gameDir, "system/l2.EXE"), "twin"); },
       "system\\L2.exe and system\\l2.EXE: the paths differ only in letter case", true},
      {"a linked folder that leads back into itself",
       [](PublishOptions& o) { fs::create_directory_symlink(o.gameDir, o.gameDir / "maps/loop"); },
       "maps/loop: a linked folder that leads back into itself", true},
      {"a linked folder out of the game folder",
       [](PublishOptions& o) { fs::create_directory_symlink("/usr/share", o.gameDir / "shared"); },
       "shared: a symbolic link that leads out of", true},
      {"an earlier list that is no list",
       [](PublishOptions& o) {
         WriteFile(In(o.outDir, "files.xml"),
                   "<files><normal path=\"a\" timestamp=\"zz\"/></files>");
       },
       "files.xml"},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.unixOnly && !test::kUnixNamesAndLinks) continue;
    PublishOptions options = options_;
    options.gameDir = Local("game-" + std::to_string(n));
    options.outDir = Local("web-" + std::to_string(n++));
    fs::copy(options_.gameDir, options.gameDir, fs::copy_options::recursive);
    c.arrange(options);
    const fs::path list = options.outDir / "files.xml";
    const std::string listBefore = fs::exists(list) ? ReadFile(platform::Utf8Path(list)) : "";
    try {
      Publish(options);
      ADD_FAILURE() << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(options.outDir / "system")) << c.name;
    EXPECT_EQ(fs::exists(list) ? ReadFile(platform::Utf8Path(list)) : "", listBefore) << c.name;
  }
}

// Every object of the web root unpacks to what the list says: its digest and its length.
void ExpectEveryObjectMatchesTheList(const fs::path& outDir) {
  for (const update::File& entry : ReadList(In(outDir, "files.xml")).files) {
    const std::string object = ReadFile(In(outDir, update::LocalPath(entry.path) + ".bz2"));
    EXPECT_EQ(entry.size, static_cast<int64_t>(object.size())) << test::Utf8(entry.path);
    EXPECT_EQ(Md5Hex(Bunzip2(object)), filelist::HashText(entry.hash)) << test::Utf8(entry.path);
  }
}

// Every file below `folder` and its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = platform::Utf8Path(entry.path());
    if (entry.is_regular_file()) files[path] = ReadFile(path);
  }
  return files;
}

// What a launcher reading the web root at one moment gets: the publication the link shows then,
// whose list names only objects that match it.
void ExpectTheLiveRootIsWhole(const fs::path& outDir) {
  std::error_code error;
  const fs::path live = fs::canonical(outDir, error);
  ASSERT_FALSE(error) << outDir << ": " << error.message();
  ExpectEveryObjectMatchesTheList(live);
}

// The publications kept beside the web root.
std::set<std::string> Publications(const std::string& outDir) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(platform::FsPath(outDir + ".publications"))) {
    names.insert(platform::Utf8Path(item.path().filename()));
  }
  return names;
}

TEST_F(PublishTest, AnEarlierPlainWebRootBecomesALinkAndTheOneBeforeIsKept) {
  if (WhyNoLinks()) GTEST_SKIP() << WhyNoLinks();
  // A web root as earlier versions wrote it: a plain folder with a publication in it.
  Publish(options_);
  ASSERT_TRUE(fs::is_symlink(Local("web")));
  const std::string list = ReadFile(Local("web/files.xml"));
  fs::remove(Local("web"));
  fs::rename(Local("web.publications/1"), Local("web"));
  fs::remove_all(Local("web.publications"));
  const PublishSummary converted = Publish(options_);
  EXPECT_EQ(converted.unchanged, 5);
  EXPECT_EQ(converted.bytesWritten, 0);  // its objects are carried over
  EXPECT_EQ(fs::read_symlink(Local("web")), fs::path("web.publications/1"));
  EXPECT_EQ(Publications(Local("web")), (std::set<std::string>{"0", "1"}));
  EXPECT_EQ(ReadFile(Local("web.publications/0/files.xml")), list);

  WriteFile(Local("game/system/L2.exe"), "changed");
  Publish(options_);
  EXPECT_EQ(fs::read_symlink(Local("web")), fs::path("web.publications/2"));
  EXPECT_EQ(Publications(Local("web")), (std::set<std::string>{"1", "2"}));
  ExpectTheLiveRootIsWhole(Local("web"));
  // An unchanged object is the same file in both publications, not a copy.
  EXPECT_TRUE(fs::equivalent(Local("web.publications/1/maps/Жёлтый город.map.bz2"),
                             Local("web.publications/2/maps/Жёлтый город.map.bz2")));
}

// Without links the web root is the live publication itself: the next one takes its place and
// it is kept as publication 0. A switch cut between its two renames leaves the web root missing
// for a moment; the next run puts the one before back first.
TEST_F(PublishTest, APlainWebRootTradesPlacesWithTheNextPublication) {
  if (platform::kFoldersSwitchByLink) GTEST_SKIP() << "this system switches the web root by a link";
  Publish(options_);
  const std::string first = ReadFile(Local("web/files.xml"));
  WriteFile(Local("game/system/L2.exe"), "changed");
  Publish(options_);
  EXPECT_EQ(Publications(Local("web")), (std::set<std::string>{"0"}));
  EXPECT_EQ(ReadFile(Local("web.publications/0/files.xml")), first);
  ExpectEveryObjectMatchesTheList(Local("web"));
  EXPECT_EQ(Bunzip2(ReadFile(Local("web/system/L2.exe.bz2"))), "changed");

  fs::remove_all(Local("web.publications/0"));
  fs::rename(Local("web"), Local("web.publications/0"));
  const PublishSummary repaired = Publish(options_);
  EXPECT_EQ(repaired.unchanged, 5);
  EXPECT_EQ(repaired.bytesWritten, 0);
  ExpectEveryObjectMatchesTheList(Local("web"));
  EXPECT_EQ(Publications(Local("web")), (std::set<std::string>{"0"}));
}

// The disk of the publications fills half-way through: the web root shows the publication
// before, whole, and nothing of the failed one stays.
TEST_F(PublishTest, AFailedPublicationLeavesTheWebRootAsItWas) {
  if (WhyNoLinks()) GTEST_SKIP() << WhyNoLinks();
  const test::SmallFileSystem disk(Local("web.publications"), "1m");
  if (!disk.Mounted()) GTEST_SKIP() << test::SmallFileSystem::WhyNotMounted();
  Publish(options_);
  const fs::path live = fs::read_symlink(Local("web"));
  const auto before = Snapshot(Local("web.publications"));
  WriteFile(Local("game/system/L2.exe"), "changed");
  WriteFile(Local("game/big.dat"), test::MakeNoise(2 * 1024 * 1024, 5));
  EXPECT_THROW(Publish(options_), std::runtime_error);
  EXPECT_EQ(fs::read_symlink(Local("web")), live);
  EXPECT_EQ(Snapshot(Local("web.publications")), before);
  ExpectTheLiveRootIsWhole(Local("web"));

  // A link that cannot be replaced: the switch fails, the web root stays.
  fs::remove(Local("game/big.dat"));
  fs::create_directories(Local("web.switching/in-the-way"));
  EXPECT_THROW(Publish(options_), std::runtime_error);
  EXPECT_EQ(fs::read_symlink(Local("web")), live);
  EXPECT_EQ(Snapshot(Local("web.publications")), before);
  fs::remove_all(Local("web.switching"));
  Publish(options_);
  ExpectTheLiveRootIsWhole(Local("web"));
}

// orvalis-publish killed at moments spread over its run, while a reader keeps reading the web
// root: every read finds a whole publication, and the next run leaves no trace of the killed
// ones.
TEST_F(PublishTest, AKilledPublicationNeverShowsHalfOfItself) {
  if (WhyNoLinks()) {
    GTEST_SKIP() << WhyNoLinks() << ", and between the two renames of a switch there is none";
  }
  for (int i = 0; i < 40; ++i) {
    WriteFile(Local("game/data/part " + std::to_string(i) + ".dat"),
              test::MakeNoise(200'000, static_cast<unsigned>(i)));
  }
  Publish(options_);
  // The reader resolves the link once per read, as a launcher's requests reach one
  // publication. A publication it is still reading may go after two more switches; the list
  // it read then no longer is the live one.
  std::atomic<bool> reading{true};
  std::atomic<int> reads{0};
  std::mutex mismatchMutex;
  std::vector<std::string> mismatches;
  std::thread reader([&] {
    while (reading) {
      std::error_code error;
      const fs::path live = fs::canonical(Local("web"), error);
      if (error) {
        std::lock_guard lock(mismatchMutex);
        mismatches.push_back("the web root leads nowhere: " + error.message());
        continue;
      }
      try {
        for (const update::File& entry : ReadList(In(live, "files.xml")).files) {
          const std::string object = ReadFile(In(live, update::LocalPath(entry.path) + ".bz2"));
          if (Md5Hex(Bunzip2(object)) != filelist::HashText(entry.hash)) {
            std::lock_guard lock(mismatchMutex);
            mismatches.push_back(platform::Utf8Path(live) + ": " + test::Utf8(entry.path));
          }
        }
        ++reads;
      } catch (const std::exception& e) {
        if (fs::canonical(Local("web"), error) == live) {
          std::lock_guard lock(mismatchMutex);
          mismatches.push_back(std::string("the live publication: ") + e.what());
        }
      }
    }
  });
  for (int round = 0; round < 16; ++round) {
    WriteFile(Local("game/data/part " + std::to_string(round) + ".dat"),
              test::MakeNoise(200'000, static_cast<unsigned>(100 + round)));
    test::BackgroundProgram publish(
        {ORVALIS_PUBLISH, "--self", "orvalis-launcher", Local("game"), Local("web")});
    // A run that changes a file or two takes some 60 ms here: the kills fall all over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    publish.Kill();
    publish.Wait();
  }
  reading = false;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
  const std::string kept = platform::Utf8Path(fs::read_symlink(Local("web")).filename());
  Publish(options_);
  ExpectTheLiveRootIsWhole(Local("web"));
  EXPECT_EQ(
      Publications(Local("web")),
      (std::set<std::string>{kept, platform::Utf8Path(fs::read_symlink(Local("web")).filename())}));
  EXPECT_FALSE(fs::exists(Local("web.switching")));
}

TEST_F(PublishTest, AnObjectReplacedSinceTheLastPublicationIsMadeAgain) {
  Publish(options_);
  // As a publication that stopped between its renames would leave it: another content at the
  // object's name, of the same length.
  const std::string object = Local("web/system/l2.ini.bz2");
  std::string other;
  for (int i = 0; i < 26 * 26 && other.size() != fs::file_size(object); ++i) {
    other = Bzip2(std::string("[Engine") + static_cast<char>('a' + i / 26) +
                  static_cast<char>('a' + i % 26) + "\n");
  }
  ASSERT_EQ(other.size(), fs::file_size(object));
  WriteFile(object, other);
  const PublishSummary again = Publish(options_);
  EXPECT_EQ(again.unchanged, 5);
  EXPECT_GT(again.bytesWritten, 0);
  ExpectEveryObjectMatchesTheList(Local("web"));
}

// A large file's object ends a block at each of its chunks, which the block map beside it
// names; the list vouches for the map by its digest. Small files get none.
TEST_F(PublishTest, ALargeFileGetsABlockMapThatTheListVouchesFor) {
  const std::string big = test::MakeContent(3 << 20, 5) + test::MakeNoise(1 << 20, 6);
  WriteFile(Local("game/data/big.pak"), big);
  const PublishSummary first = Publish(options_);
  const std::string object = ReadFile(Local("web/data/big.pak.bz2"));
  const std::string mapBytes = ReadFile(Local("web/data/big.pak.bz2.map"));
  EXPECT_EQ(first.mapBytes, static_cast<int64_t>(mapBytes.size()));
  EXPECT_EQ(Bunzip2(object), big);
  const std::optional<patch::BlockMap> map = patch::ParseBlockMap(mapBytes, nullptr);
  ASSERT_TRUE(map);
  std::string blocks;
  for (const std::string& block : test::DecodeEachBlock(object, *map)) blocks += block;
  EXPECT_TRUE(blocks == big) << "the blocks decoded alone are not the file";
  for (const update::File& entry : ReadList(Local("web/files.xml")).files) {
    if (entry.path == u"data\\big.pak") {
      ASSERT_TRUE(entry.map);
      EXPECT_EQ(*entry.map, signing::Sha256Of(mapBytes));
    } else {
      EXPECT_FALSE(entry.map) << test::Utf8(entry.path);
    }
  }
  EXPECT_FALSE(fs::exists(Local("web/maps/Жёлтый город.map.bz2.map")));

  // Published again unchanged: nothing is written, the map stays.
  const int64_t mapTime = ChangeTime(Local("web/data/big.pak.bz2.map"));
  const std::string list = ReadFile(Local("web/files.xml"));
  const PublishSummary again = Publish(options_);
  EXPECT_EQ(again.bytesWritten, 0);
  EXPECT_EQ(ChangeTime(Local("web/data/big.pak.bz2.map")), mapTime);
  EXPECT_EQ(ReadFile(Local("web/files.xml")), list);

  // A map that went missing is made again with its object, and so is one this version cannot
  // read (an earlier format), even when the list names it.
  fs::remove(Local("web/data/big.pak.bz2.map"));
  EXPECT_GT(Publish(options_).bytesWritten, 0);
  EXPECT_EQ(ReadFile(Local("web/data/big.pak.bz2.map")), mapBytes);
  const std::string unreadable = "ORVBMAP0 of another format";
  fs::remove(Local("web/data/big.pak.bz2.map"));  // a second name of the live publication's map
  WriteFile(Local("web/data/big.pak.bz2.map"), unreadable);
  std::string listed = ReadFile(Local("web/files.xml"));
  const std::string digest = signing::HexText(signing::Sha256Of(mapBytes));
  listed.replace(listed.find(digest), digest.size(),
                 signing::HexText(signing::Sha256Of(unreadable)));
  WriteFile(Local("web/files.xml"), listed);
  EXPECT_GT(Publish(options_).bytesWritten, 0);
  EXPECT_EQ(ReadFile(Local("web/data/big.pak.bz2.map")), mapBytes);

  // Without maps, a changed file is one plain stream again and the list names no map.
  options_.blockMaps = false;
  WriteFile(Local("game/data/big.pak"), big + "more");
  Publish(options_);
  EXPECT_FALSE(fs::exists(Local("web/data/big.pak.bz2.map")));
  EXPECT_EQ(ReadFile(Local("web/files.xml")).find(" map=\""), std::string::npos);
  ExpectEveryObjectMatchesTheList(Local("web"));
}

TEST_F(PublishTest, TheLiveWebRootStaysWholeWhileAPublicationRuns) {
  Publish(options_);
  WriteFile(Local("game/system/L2.exe"), test::MakeContent(3'000'000, 9));
  WriteFile(Local("game/maps/Жёлтый город.map"), "changed too");
  std::mutex mutex;
  std::condition_variable resume;
  bool paused = false, checked = false;
  options_.jobs = 1;
  options_.progress = [&](const PublishProgress&) {
    std::unique_lock lock(mutex);
    if (paused) return;
    paused = true;
    resume.notify_all();
    resume.wait(lock, [&] { return checked; });
  };
  std::thread publication([&] { Publish(options_); });
  {
    std::unique_lock lock(mutex);
    resume.wait(lock, [&] { return paused; });
  }
  // Half-way through compressing: what a client fetches now is the old publication, whole.
  ExpectEveryObjectMatchesTheList(Local("web"));
  {
    std::lock_guard lock(mutex);
    checked = true;
  }
  resume.notify_all();
  publication.join();
  ExpectEveryObjectMatchesTheList(Local("web"));
  EXPECT_EQ(Bunzip2(ReadFile(Local("web/maps/Жёлтый город.map.bz2"))), "changed too");
}

TEST_F(PublishTest, FollowsLinkedFoldersAndNeverWritesThroughALink) {
  if (!test::kUnixNamesAndLinks)
    GTEST_SKIP() << "links here take a privilege (and Wine makes none)";
  fs::create_directory_symlink(Local("game/maps"), Local("game/maps-again"));
  fs::permissions(Local("game/system/L2.exe"), fs::perms::owner_exec, fs::perm_options::add);
  // A link planted where the list's temporary file will be made.
  WriteFile(Local("victim"), "precious");
  fs::create_directories(Local("web"));
  fs::create_symlink(Local("victim"), Local("web/files.xml.publishing"));
  Publish(options_);
  EXPECT_EQ(ReadFile(Local("victim")), "precious");
  const Published list = ReadList(Local("web/files.xml"));
  std::set<std::u16string> paths;
  for (const update::File& entry : list.files) {
    paths.insert(entry.path);
    EXPECT_EQ(entry.executable, entry.path == u"system\\L2.exe") << test::Utf8(entry.path);
  }
  EXPECT_EQ(paths.count(u"maps-again\\Жёлтый город.map"), 1u);
  ExpectEveryObjectMatchesTheList(Local("web"));
  EXPECT_NE(ReadFile(Local("web/files.xml")).find("size=\""), std::string::npos);
}

// The tool itself: what it prints and the codes it ends with, for folders with Cyrillic names
// too (which reach it as UTF-8 on Linux and as UTF-16 on Windows).
TEST_F(PublishTest, TheToolSaysWhatItPublishedOrWhyNot) {
  fs::rename(Local("game"), platform::FsPath(Local("игра")));
  struct Case {
    std::string arguments;
    int code;
    std::string out;
    std::string err;  // a part of its only line
  };
  const std::string game = '"' + Local("игра") + '"', web = '"' + Local("сайт") + '"';
  for (const Case& c : std::vector<Case>{
           {"--self orvalis-launcher " + game + " " + web, 0,
            "5 files: 5 new, 0 changed, 0 unchanged, 0 removed; 0.0 MB written", ""},
           {"--self orvalis-launcher " + game + " " + web, 0,
            "5 files: 0 new, 0 changed, 5 unchanged, 0 removed; 0.0 MB written", ""},
           {'"' + Local("нет") + "\" " + web, 1, "",
            "orvalis-publish: " + Local("нет") + ": not a folder"},
           {"--self elsewhere " + game + " " + web, 1, "", "--self must name a file inside"},
           {game, 2, "", "OUT_DIR is required"},
       }) {
    const test::CommandResult run = test::RunCommand(ORVALIS_PUBLISH + (" " + c.arguments));
    EXPECT_EQ(run.code, c.code) << c.arguments;
    EXPECT_EQ(run.out, c.out.empty() ? std::vector<std::string>{} : std::vector{c.out})
        << c.arguments;
    if (c.err.empty()) {
      EXPECT_TRUE(run.err.empty()) << c.arguments << ": " << ::testing::PrintToString(run.err);
    } else {
      ASSERT_EQ(run.err.size(), 1u) << c.arguments << ": " << ::testing::PrintToString(run.err);
      EXPECT_NE(run.err[0].find(c.err), std::string::npos) << run.err[0];
    }
  }
  EXPECT_EQ(ReadList(Local("сайт/files.xml")).files.size(), 4u);
  ExpectEveryObjectMatchesTheList(platform::FsPath(Local("сайт")));
}

// A key pair: the private half encrypted and readable by its owner alone, the public half in
// KEYFILE.pub, the id printed; an existing key is never written over.
TEST_F(PublishTest, KeygenMakesAnEncryptedKeyAndNeverOverwritesOne) {
  WriteFile(Local("pass"), "correct horse\n");
  const std::string keygen = std::string(ORVALIS_PUBLISH) + " --keygen \"" + Local("key") +
                             "\" --passphrase-file \"" + Local("pass") + "\"";
  const test::CommandResult made = test::RunCommand(keygen);
  ASSERT_EQ(made.code, 0) << ::testing::PrintToString(made.err);
  const signing::PublicKey key = signing::ReadPublicKeyFile(Local("key.pub"));
  ASSERT_EQ(made.out.size(), 1u);
  EXPECT_EQ(made.out[0], "key " + signing::KeyId(key) + ": private key in " + Local("key") +
                             ", public key in " + Local("key") + ".pub");
  const std::string privateText = ReadFile(Local("key"));
  EXPECT_EQ(privateText.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
  if (test::kFilesHaveExecuteBits) {
    EXPECT_EQ(fs::status(Local("key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(signing::SigningKey::Read(Local("key"), "correct horse").Public(), key);
  EXPECT_THROW(signing::SigningKey::Read(Local("key"), "wrong horse"), std::runtime_error);

  const test::CommandResult again = test::RunCommand(keygen);
  EXPECT_EQ(again.code, 1);
  ASSERT_EQ(again.err.size(), 1u);
  EXPECT_EQ(again.err[0], "orvalis-publish: " + Local("key") +
                              ": already exists; a key is never written over "
                              "another");
  EXPECT_EQ(ReadFile(Local("key")), privateText);

  // Passphrases a key must not be made with, said in the operator's words; and a private key
  // given where a public one belongs is refused at once, never asking for its passphrase.
  WriteFile(Local("short"), "abc\n");
  const test::CommandResult tooShort =
      test::RunCommand(std::string(ORVALIS_PUBLISH) + " --keygen \"" + Local("key2") +
                       "\" --passphrase-file \"" + Local("short") + "\"");
  EXPECT_EQ(tooShort.code, 1);
  EXPECT_EQ(tooShort.err, (std::vector<std::string>{
                              "orvalis-publish: the passphrase must have at least 4 characters"}));
  EXPECT_FALSE(fs::exists(Local("key2")));
  try {
    signing::ReadPublicKeyFile(Local("key"));
    ADD_FAILURE() << "a private key was taken for a public one";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              Local("key") +
                  ": a private key, not a public key; give its public half (the .pub file "
                  "orvalis-publish --keygen wrote beside it)");
  }
#ifndef _WIN32
  // On a terminal, typed as the operator would.
  const std::string keygenOnTerminal = std::string(ORVALIS_PUBLISH) + " --keygen " + Local("key3");
  test::TerminalRun typed = test::RunOnTerminal(keygenOnTerminal, {"abc"});
  EXPECT_EQ(typed.code, 1);
  EXPECT_NE(typed.screen.find("orvalis-publish: the passphrase must have at least 4 characters"),
            std::string::npos)
      << typed.screen;
  typed = test::RunOnTerminal(keygenOnTerminal, {"first one", "second one"});
  EXPECT_EQ(typed.code, 1);
  EXPECT_NE(typed.screen.find("orvalis-publish: the two passphrases differ"), std::string::npos)
      << typed.screen;
  EXPECT_FALSE(fs::exists(Local("key3")));
  typed = test::RunOnTerminal(keygenOnTerminal, {"a good one", "a good one"});
  EXPECT_EQ(typed.code, 0) << typed.screen;
  EXPECT_EQ(signing::SigningKey::Read(Local("key3"), "a good one").Public(),
            signing::ReadPublicKeyFile(Local("key3.pub")));
#endif
}

// A signed publication: the signature verifies the exact list, every entry gives its content's
// SHA-256, and the publication number grows with each signed publication of the web root, an
// unsigned one between them included.
TEST_F(PublishTest, SignedPublicationsCarryTheirSignatureAndAGrowingNumber) {
  const auto key = std::make_shared<const signing::SigningKey>(signing::SigningKey::Generate());
  const std::vector<signing::PublicKey> trusted{key->Public()};
  const auto check = [&](int64_t now = 0) {
    return signing::CheckList(ReadFile(Local("web/files.xml")),
                              ReadFile(Local("web/files.xml.sig")), trusted,
                              now != 0 ? now : static_cast<int64_t>(std::time(nullptr)), 0);
  };
  options_.signingKey = key;
  EXPECT_EQ(Publish(options_).publication, 1u);
  signing::ListCheck first = check();
  EXPECT_EQ(first.verdict, signing::ListVerdict::kGood);
  EXPECT_EQ(first.signature.publication, 1u);
  EXPECT_FALSE(first.signature.expires);
  const Published list = ReadList(Local("web/files.xml"));
  ASSERT_TRUE(list.self.sha256);
  EXPECT_EQ(*list.self.sha256, signing::Sha256Of("launcher v1"));
  for (const update::File& entry : list.files) {
    ASSERT_TRUE(entry.sha256) << test::Utf8(entry.path);
    EXPECT_EQ(*entry.sha256,
              signing::Sha256Of(ReadFile(Local("game/" + update::LocalPath(entry.path)))));
  }

  // Unchanged files carried over keep their digests; the number grows.
  options_.validDays = 30;
  EXPECT_EQ(Publish(options_).publication, 2u);
  const signing::ListCheck second = check();
  EXPECT_EQ(second.verdict, signing::ListVerdict::kGood);
  ASSERT_TRUE(second.signature.expires);
  EXPECT_NEAR(static_cast<double>(*second.signature.expires - std::time(nullptr)), 30 * 86400.0,
              60.0);
  EXPECT_EQ(check(*second.signature.expires + 1).verdict, signing::ListVerdict::kExpired);
  EXPECT_NE(ReadFile(Local("web/files.xml")).find(" sha256=\""), std::string::npos);

  // An unsigned publication has neither signature nor digests, and the next signed one goes on
  // counting.
  options_.signingKey.reset();
  options_.validDays.reset();
  EXPECT_EQ(Publish(options_).publication, 0u);
  EXPECT_FALSE(fs::exists(Local("web/files.xml.sig")));
  EXPECT_EQ(ReadFile(Local("web/files.xml")).find(" sha256="), std::string::npos);
  options_.signingKey = key;
  EXPECT_EQ(Publish(options_).publication, 3u);
  EXPECT_EQ(check().signature.publication, 3u);
}

// The tool signs with a key file and its passphrase, and says which publication it signed.
TEST_F(PublishTest, TheToolSignsWithAKeyFile) {
  WriteFile(Local("pass"), "a passphrase\n");
  const std::string tool = ORVALIS_PUBLISH;
  const std::string pass = " --passphrase-file \"" + Local("pass") + "\"";
  ASSERT_EQ(test::RunCommand(tool + " --keygen \"" + Local("key") + "\"" + pass).code, 0);
  const std::string id = signing::KeyId(signing::ReadPublicKeyFile(Local("key.pub")));
  const std::string folders = " \"" + Local("game") + "\" \"" + Local("web") + "\"";
  const test::CommandResult run = test::RunCommand(tool + " --sign \"" + Local("key") + "\"" +
                                                   pass + " --valid-days 7" + folders);
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  ASSERT_EQ(run.out.size(), 2u);
  EXPECT_EQ(run.out[1], "signed as publication 1 with key " + id);
  EXPECT_TRUE(signing::ParseListSignature(ReadFile(Local("web/files.xml.sig")))->expires);

  WriteFile(Local("wrong"), "not the passphrase\n");
  const test::CommandResult wrong =
      test::RunCommand(tool + " --sign \"" + Local("key") + "\" --passphrase-file \"" +
                       Local("wrong") + "\"" + folders);
  EXPECT_EQ(wrong.code, 1);
  ASSERT_FALSE(wrong.err.empty());
  EXPECT_NE(wrong.err[0].find("cannot read the private key (wrong passphrase"), std::string::npos);
  EXPECT_EQ(test::RunCommand(tool + " --valid-days 7" + folders).code, 2);
  EXPECT_EQ(signing::ParseListSignature(ReadFile(Local("web/files.xml.sig")))->publication, 1u);
}

// One publication serves the launchers of both systems: each finds its own (earlier launchers
// read the first), and every launcher's object matches its entry.
TEST_F(PublishTest, OneListCarriesALauncherForEachSystem) {
  WriteFile(Local("game/orvalis-launcher"), test::ProgramHeader("elf", 0x3E));
  WriteFile(Local("game/orvalis-launcher.exe"), test::ProgramHeader("pe", 0x8664));
  options_.self = {"orvalis-launcher.exe", "orvalis-launcher"};
  EXPECT_EQ(Publish(options_).added, 6);
  const std::string list = ReadFile(Local("web/files.xml"));
  EXPECT_NE(list.find("<self path=\"orvalis-launcher.exe\""), std::string::npos) << list;
  EXPECT_NE(list.find("system=\"windows-x86_64\">"), std::string::npos) << list;
  EXPECT_NE(list.find("<self path=\"orvalis-launcher\""), std::string::npos) << list;
  const Published published = ReadList(In(Local("web"), "files.xml"));
  const bool linux = platform::ThisProgramSystem() == "linux-x86_64";
  EXPECT_EQ(test::Utf8(published.self.path), linux ? "orvalis-launcher" : "orvalis-launcher.exe");
  EXPECT_EQ(filelist::HashText(published.self.hash),
            Md5Hex(ReadFile(Local(linux ? "game/orvalis-launcher" : "game/orvalis-launcher.exe"))));
  EXPECT_EQ(published.files.size(), 4u);
  const PublishSummary again = Publish(options_);
  EXPECT_EQ(again.unchanged, 6);
  EXPECT_EQ(again.bytesWritten, 0);

  struct Case {
    std::vector<std::string> self;
    std::string message;
  } cases[] = {
      {{"orvalis-launcher", "system/L2.exe"}, "system\\L2.exe: not a Linux or Windows program"},
      {{"orvalis-launcher.exe", "orvalis-launcher", "second"},
       "a second launcher for linux-x86_64"},
  };
  WriteFile(Local("game/second"), test::ProgramHeader("elf", 0x3E));
  for (const Case& c : cases) {
    options_.self = c.self;
    try {
      Publish(options_);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Globs, MatchListPathsWithEitherSeparator) {
  struct Case {
    const char* glob;
    const char* listPath;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{
           {"system/*.exe", "system\\L2.exe", true},
           {"system\\*.exe", "system\\L2.exe", true},
           {"*.ini", "system\\deep\\l2.ini", true},
           {"system/*.exe", "maps\\L2.exe", false},
           {"system/*.exe", "system\\L2.exe.bak", false},
           {"*", "", true},
           {"", "a", false},
           {"a*b*c", "axxbyyc", true},
           {"a*b*c", "axxbyyd", false},
           {"*a*a", "aaa", true},
           {"L?.exe", "L2.exe", true},
           {"L?.exe", "L.exe", false},
           {"L[0-9].exe", "L2.exe", true},
           {"L[!0-9].exe", "L2.exe", false},
           {"L[^0-9].exe", "Lx.exe", true},
           {"[]]x", "]x", true},
           {"a[bc", "a[bc", true},
           {"maps/[a-c]*.unr", "maps\\b1.unr", true},
       }) {
    EXPECT_EQ(MatchesGlob(c.glob, c.listPath), c.matches) << c.glob << " on " << c.listPath;
  }
}

}  // namespace
}  // namespace orvalis::publish
