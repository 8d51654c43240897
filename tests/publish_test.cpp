#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "filelist/file_list.h"
#include "fixtures.h"
#include "platform/text.h"
#include "publication.h"
#include "publisher.h"
#include "update/path_warning.h"

namespace orvalis::publish {
namespace {

namespace fs = std::filesystem;
using test::Bzip2;
using test::Md5Hex;
using test::ReadFile;
using test::WriteFile;

std::string Bunzip2(const std::string& object) {
  std::string command = "bunzip2 -c > unpacked";
  FILE* pipe = ::popen(command.c_str(), "w");
  std::fwrite(object.data(), 1, object.size(), pipe);
  ::pclose(pipe);
  return ReadFile("unpacked");
}

struct Published {
  update::FileSet files;
  update::File self;
};

Published ReadList(const std::string& path) {
  test::RecordingPresenter boxes;
  Published published;
  EXPECT_FALSE(filelist::ParseFileList(ReadFile(path), published.files, published.self,
                                       update::ShowTooLongWarning));
  EXPECT_TRUE(boxes.Boxes().empty());
  return published;
}

int64_t ChangeTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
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
    options_.self = "orvalis-launcher";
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
    EXPECT_EQ(entry.critical, path == "system/L2.exe") << path;
    EXPECT_EQ(entry.once, path == "system/l2.ini") << path;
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
    if (path == "maps/Жёлтый город.map") {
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
  } cases[] = {
      {"a \"*\" in a name",
       [](PublishOptions& o) { WriteFile((o.gameDir / "a*b.txt").string(), "x"); }, "a*b.txt"},
      {"a link out of the folder",
       [](PublishOptions& o) { fs::create_symlink("/etc/hostname", o.gameDir / "outside"); },
       "outside"},
      {"a --self outside the folder", [](PublishOptions& o) { o.self = "../elsewhere"; }, "--self"},
      {"a web root inside the game folder", [](PublishOptions& o) { o.outDir = o.gameDir / "www"; },
       "inside the game folder"},
      {"a web root that holds the game folder",
       [](PublishOptions& o) { o.outDir = o.gameDir.parent_path(); }, "holds the game folder"},
      {"two paths that differ only in letter case",
       [](PublishOptions& o) { WriteFile((o.gameDir / "system/l2.EXE").string(), "twin"); },
       "system\\L2.exe and system\\l2.EXE: the paths differ only in letter case"},
      {"a linked folder that leads back into itself",
       [](PublishOptions& o) { fs::create_directory_symlink(o.gameDir, o.gameDir / "maps/loop"); },
       "maps/loop: a linked folder that leads back into itself"},
      {"a linked folder out of the game folder",
       [](PublishOptions& o) { fs::create_directory_symlink("/usr/share", o.gameDir / "shared"); },
       "shared: a symbolic link that leads out of"},
      {"an earlier list that is no list",
       [](PublishOptions& o) {
         WriteFile((o.outDir / "files.xml").string(),
                   "<files><normal path=\"a\" timestamp=\"zz\"/></files>");
       },
       "files.xml"},
  };
  int n = 0;
  for (const auto& c : cases) {
    PublishOptions options = options_;
    options.gameDir = Local("game-" + std::to_string(n));
    options.outDir = Local("web-" + std::to_string(n++));
    fs::copy(options_.gameDir, options.gameDir, fs::copy_options::recursive);
    c.arrange(options);
    const fs::path list = options.outDir / "files.xml";
    const std::string listBefore = fs::exists(list) ? ReadFile(list.string()) : "";
    try {
      Publish(options);
      ADD_FAILURE() << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(options.outDir / "system")) << c.name;
    EXPECT_EQ(fs::exists(list) ? ReadFile(list.string()) : "", listBefore) << c.name;
  }
}

// Every object of the web root unpacks to what the list says: its digest and its length.
void ExpectEveryObjectMatchesTheList(const fs::path& outDir) {
  for (const update::File& entry : ReadList((outDir / "files.xml").string()).files) {
    const std::string object =
        ReadFile((outDir / (update::LocalPath(entry.path) + ".bz2")).string());
    EXPECT_EQ(entry.size, static_cast<int64_t>(object.size())) << test::Utf8(entry.path);
    EXPECT_EQ(Md5Hex(Bunzip2(object)), filelist::HashText(entry.hash)) << test::Utf8(entry.path);
  }
}

// Every file below `folder` and its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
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
std::set<std::string> Publications(const fs::path& outDir) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(outDir.string() + ".publications")) {
    names.insert(item.path().filename().string());
  }
  return names;
}

TEST_F(PublishTest, AnEarlierPlainWebRootBecomesALinkAndTheOneBeforeIsKept) {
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

// The disk of the publications fills half-way through: the web root shows the publication
// before, whole, and nothing of the failed one stays.
TEST_F(PublishTest, AFailedPublicationLeavesTheWebRootAsItWas) {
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
        for (const update::File& entry : ReadList((live / "files.xml").string()).files) {
          const std::string object =
              ReadFile((live / (update::LocalPath(entry.path) + ".bz2")).string());
          if (Md5Hex(Bunzip2(object)) != filelist::HashText(entry.hash)) {
            std::lock_guard lock(mismatchMutex);
            mismatches.push_back(live.string() + ": " + test::Utf8(entry.path));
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
  const std::string command = std::string(ORVALIS_PUBLISH) + " --self orvalis-launcher " +
                              Local("game") + " " + Local("web") + " >/dev/null 2>&1";
  for (int round = 0; round < 16; ++round) {
    WriteFile(Local("game/data/part " + std::to_string(round) + ".dat"),
              test::MakeNoise(200'000, static_cast<unsigned>(100 + round)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
      ::_exit(127);
    }
    // A run that changes a file or two takes some 60 ms here: the kills fall all over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  reading = false;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
  const std::string kept = fs::read_symlink(Local("web")).filename().string();
  Publish(options_);
  ExpectTheLiveRootIsWhole(Local("web"));
  EXPECT_EQ(Publications(Local("web")),
            (std::set<std::string>{kept, fs::read_symlink(Local("web")).filename().string()}));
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
