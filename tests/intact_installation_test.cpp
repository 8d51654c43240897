// An update that is cut short, that meets another updater, links, special files or a full disk
// never leaves a damaged file that later runs trust, and never writes outside the game folder.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "platform/main_thread.h"
#include "shell/job_ending.h"
#include "update/list_request.h"
#include "update/progress.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1024 * 1024;

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

class IntactInstallation : public UpdateJobTest {
 protected:
  void Install(const std::vector<GameFile>& files) {
    for (const GameFile& f : files) {
      const std::string path = Local(Slashes(f.path));
      fs::create_directories(platform::FsPath(path).parent_path());
      WriteFile(path, f.content);
    }
  }

  // Every regular file under the game folder but the stamp, by relative path; links and other
  // special files are listed by kind.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(platform::FsPath(folder_))) {
      const std::string relative = RelativeText(entry.path(), folder_);
      // The launcher's own records (the stamp, the files it placed) and the tools' output.
      if (relative == "system/data.dat" || relative == "system/placed.dat" ||
          relative == "command.out" || relative == "command.err") {
        continue;
      }
      if (entry.is_symlink()) {
        files[relative] = "<link>";
      } else if (entry.is_regular_file()) {
        files[relative] = ReadPath(entry.path());
      } else if (!entry.is_directory()) {
        files[relative] = "<special>";
      }
    }
    return files;
  }

  static std::map<std::string, std::string> Expected(const std::vector<GameFile>& files) {
    std::map<std::string, std::string> expected;
    for (const GameFile& f : files) expected[Slashes(f.path)] = f.content;
    return expected;
  }

  // Serves the running job's calls until it has begun writing `path` under its temporary name.
  void AwaitTemporaryFile(const std::string& path) const {
    while (!fs::exists(Local(path + ".orvalis-part"))) {
      platform::ServePendingCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// An installed older version is being updated when the transfer breaks. Whatever breaks, each
// path holds its old content or its new content, whole; the stamp stays; the next run finishes
// the update and leaves the folder byte for byte as published.
TEST_F(IntactInstallation, AnUpdateCutShortLeavesEveryFileWholeAndTheNextRunFinishesIt) {
  const std::vector<GameFile> installed = {
      {"data\\big.dat", MakeNoise(300'000, 1), 1.0},
      {"system\\a.txt", MakeContent(40'000, 2), 1.0},
      {"system\\b.txt", "old b", 1.0},
  };
  const std::vector<GameFile> published = {
      {"data\\big.dat", MakeNoise(400'000, 11), 6.0, false, false, 10 * kMiB},
      {"system\\a.txt", MakeContent(50'000, 12), 6.0},
      {"system\\b.txt", "new b", 6.0},
      {"system\\once.dat", MakeContent(30'000, 13), 6.0, false, true},
  };
  struct Case {
    const char* name;
    std::string object;
    Behaviour behaviour;
  } cases[] = {
      {"connection cut in a large file", "data/big.dat.bz2", Behaviour::CutOff},
      {"large file reply that ends before its stream", "data/big.dat.bz2", Behaviour::Truncated},
      {"batch reply cut short in a file", "system/a.txt.bz2", Behaviour::Truncated},
      {"corrupt data in a batch", "system/b.txt.bz2", Behaviour::Corrupt},
      {"a once file cut short", "system/once.dat.bz2", Behaviour::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Local("data"));
    fs::remove_all(Local("system"));
    Install(installed);
    filelist::WriteStamp(Local("system/data.dat"), 1.0);
    stamp_ = 1.0;
    Publish(server_, published);
    server_.SetBehaviour(c.object, c.behaviour);

    const Outcome cut = RunJob();
    EXPECT_EQ(cut.exitCode, 0);
    EXPECT_EQ(cut.statusIndex, 3);
    for (const auto& [path, content] : Snapshot()) {
      const bool old = std::any_of(installed.begin(), installed.end(),
                                   [&, &path = path, &content = content](const GameFile& f) {
                                     return Slashes(f.path) == path && f.content == content;
                                   });
      const bool fresh = Expected(published).count(path) && Expected(published)[path] == content;
      EXPECT_TRUE(old || fresh) << path << " holds " << content.size() << " bytes of neither";
    }
    EXPECT_EQ(StoredStamp(), 1.0);

    server_.SetBehaviour(c.object, Behaviour::Normal);
    EXPECT_EQ(RunJob().statusIndex, 6);
    EXPECT_EQ(Snapshot(), Expected(published));
    EXPECT_EQ(StoredStamp(), 6.0);
  }
}

// The disk fills while a file is being replaced: the box says so and names the file, the old
// file stays whole, and once there is room the next run replaces it.
TEST_F(IntactInstallation, AFullDiskKeepsTheOldFile) {
  SmallFileSystem disk(Local("disk"), "3m");
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::WhyNotMounted();

  const GameFile old = {"disk\\world.dat", MakeNoise(2 * kMiB, 3), 1.0};
  const std::vector<GameFile> published = {
      {"disk\\world.dat", MakeNoise(2 * kMiB, 4), 6.0, false, false, -1, 2 * kMiB}};
  Install({old});
  stamp_ = 1.0;
  Publish(server_, published);

  const Outcome full = RunJob();
  EXPECT_EQ(full.exitCode, 0);
  EXPECT_EQ(full.statusIndex, 3);
  const auto boxes = boxes_.Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].caption, "Cannot write");
  EXPECT_EQ(boxes[0].text, "disk/world.dat\nNo space left on device");
  EXPECT_EQ(Snapshot(), Expected({old}));

  ASSERT_TRUE(disk.Resize("8m"));
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(Snapshot(), Expected(published));
  EXPECT_EQ(StoredStamp(), 6.0);
}

// A second updater on the folder says so and ends without touching anything; the first, asked
// to stop while its transfer stalls, ends at once without a box and leaves the folder as it was.
TEST_F(IntactInstallation, OneUpdaterPerFolderAndAStopEndsAStalledTransfer) {
  const GameFile old = {"big.dat", "the old big.dat", 1.0};
  Install({old});
  stamp_ = 1.0;
  Publish(server_, {{"big.dat", MakeNoise(200'000, 5), 6.0, false, false, 10 * kMiB}});
  server_.SetBehaviour("big.dat.bz2", Behaviour::Stall);

  const auto first = StartJob();
  AwaitTemporaryFile("big.dat");
  const auto requestsBefore = server_.Requests().size();

  const Outcome second = RunJob();
  EXPECT_EQ(second.exitCode, shell::kExitFolderBusy);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Update in progress");
  EXPECT_NE(boxes_.Boxes()[0].text.find(folder_), std::string::npos) << boxes_.Boxes()[0].text;
  EXPECT_EQ(server_.Requests().size(), requestsBefore);

  // The stall never ends by itself: the job ending at all shows that the stop reached it.
  first->Terminate();
  first->WaitFor();
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(Snapshot(), Expected({old}));
  EXPECT_FALSE(fs::exists(Local("system/data.dat")));
  EXPECT_EQ(stamp_, 1.0);

  // The lock went with the job: the next one runs.
  server_.SetBehaviour("big.dat.bz2", Behaviour::Normal);
  EXPECT_EQ(RunJob().statusIndex, 6);
}

// Links in the installation: a link at a file's path is replaced by the file, a folder link
// that leads outside refuses its files with a box, the stamp replaces a link at data.dat, and
// what lies outside stays as it was. Links that stay inside keep working.
TEST_F(IntactInstallation, NothingIsWrittenThroughLinksThatLeadOutside) {
  const std::string outside = NewTemporaryFolder("orvalis-outside");
  struct RemoveAll {
    std::string path;
    ~RemoveAll() { fs::remove_all(path); }
  } cleanup{outside};
  fs::create_directory(outside + "/folder");
  WriteFile(outside + "/victim.txt", "outside file");
  WriteFile(outside + "/stamp.bin", "outside stamp");
  const auto outsideBefore = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(outside)) {
      files[platform::Utf8Path(e.path())] = e.is_regular_file() ? ReadPath(e.path()) : "<folder>";
    }
    return files;
  };
  const auto before = outsideBefore();

  fs::create_directories(Local("system"));
  fs::create_directories(Local("real"));
  std::error_code linkError;
  fs::create_symlink(outside + "/victim.txt", Local("linked.txt"), linkError);
  if (linkError) {
    GTEST_SKIP() << "links cannot be made here (" << linkError.message()
                 << "): Wine makes no symbolic links or junctions; the Linux build runs this test";
  }
  fs::create_symlink(outside + "/stamp.bin", Local("system/data.dat"));
  fs::create_symlink("real", Local("alias"));
  std::vector<GameFile> published = {
      {"linked.txt", "linked, now a file of its own", 3.0},
      {"alias\\inside.txt", "through an inside link", 4.0},
  };
  Publish(server_, published);
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Local("linked.txt"))));
  EXPECT_EQ(ReadFile(Local("linked.txt")), published[0].content);
  EXPECT_EQ(ReadFile(Local("real/inside.txt")), published[1].content);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Local("system/data.dat"))));
  EXPECT_EQ(StoredStamp(), 4.0);
  EXPECT_EQ(outsideBefore(), before);

  fs::create_symlink(outside + "/folder", Local("out"));
  published.push_back({"out\\escaped.txt", "must not leave", 5.0});
  published.push_back({"out\\deeper\\escaped.txt", "nor this", 5.0});
  published.push_back({"z.txt", "after the refused ones", 5.0});
  Publish(server_, published);
  const Outcome refused = RunJob();
  EXPECT_EQ(refused.statusIndex, 3);
  EXPECT_EQ(refused.exitCode, -1);
  std::vector<std::string> texts;
  for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                Shown("out/deeper/escaped.txt") +
                    "\nThis path leads outside the game folder; the file is not written.",
                Shown("out/escaped.txt") + "\nThis path leads outside the game folder; the file is "
                                           "not written."}));
  EXPECT_EQ(ReadFile(Local("z.txt")), "after the refused ones");
  EXPECT_EQ(StoredStamp(), 4.0);
  EXPECT_EQ(outsideBefore(), before);
}

// A FIFO, or a link to a device, at a list path: the full check never blocks on it, counts it
// unreadable, and the download puts the real file in its place.
TEST_F(IntactInstallation, SpecialFilesAtListPathsAreReplacedNotRead) {
#ifdef _WIN32
  GTEST_SKIP()
      << "a Windows folder holds no FIFOs or device links (the Linux build runs this test; "
         "on Windows CreateFileW refuses a device name and GetFileType does the rest)";
#else
  fs::create_directories(Local("system"));
  ASSERT_EQ(::mkfifo(Local("system/pipe.dat").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", Local("zero.dat"));
  const std::vector<GameFile> published = {
      {"system\\pipe.dat", "was a pipe", 2.0},
      {"zero.dat", "was a link to a device", 2.0},
  };
  Publish(server_, published);
  JobOptions full;
  full.fullCheck = true;
  EXPECT_EQ(RunJob(full).statusIndex, 6);
  std::vector<std::string> texts;
  for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"system/pipe.dat\nNot a regular file.",
                                             "zero.dat\nNot a regular file."}));
  EXPECT_EQ(Snapshot(), Expected(published));
#endif
}

// An error inside a libcurl callback does not unwind through libcurl: the request fails the
// normal way, with the error's words in the box, and the final steps run.
TEST_F(IntactInstallation, AnErrorInsideACallbackFailsTheRequestTheNormalWay) {
  Publish(server_, {{"a.txt", "a", 1.0}});
  sink_.failSizeTextOnce = true;
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusIndex, 3);
  EXPECT_TRUE(outcome.buttonsEnabled);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
  EXPECT_EQ(boxes_.Boxes()[0].text, "Out of memory");
}

// A full check verifies every entry, so it records the newest stamp of the whole list: the next
// quick check fetches nothing that the full check found intact.
TEST_F(IntactInstallation, AFullCheckRecordsTheNewestStampOfTheWholeList) {
  const std::vector<GameFile> published = {
      {"damaged.txt", "d", 3.0},
      {"intact.txt", "i", 9.0},
  };
  Install(published);
  WriteFile(Local("damaged.txt"), "damaged");
  Publish(server_, published);
  stamp_ = 2.0;
  JobOptions full;
  full.fullCheck = true;
  EXPECT_EQ(RunJob(full).statusIndex, 6);
  EXPECT_EQ(StoredStamp(), 9.0);
  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusIndex, 7);
  EXPECT_EQ(server_.Requests().size(), 1u);  // the list only
}

// A failed request says which file it stopped in and why, in the server's or libcurl's words.
// A stream that unpacks to far more than its file (10 MiB of zeros in 8 KB): stopped at the
// length the list gives, or, without one, before the disk is left with less than 1 % free. The
// old file stays, nothing else is left, the stamp stays.
TEST_F(IntactInstallation, AStreamThatNeverEndsIsStoppedBeforeTheDiskFills) {
  SmallFileSystem disk(Local("disk"), "4m");
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::WhyNotMounted();
  const std::string bomb = Bzip2(std::string(10 * kMiB, '\0'));
  struct Case {
    const char* name;
    int64_t listLength;
    std::string caption;
    std::string text;
  } cases[] = {
      {"the list gives the length", 1000, "disk/bomb.dat", "Hashes mismatch!"},
      {"an older list without it", -1, "Cannot write",
       "disk/bomb.dat\nThe disk would keep less than 40 KiB free; the file is not written (the "
       "list does not give its length)."},
  };
  const GameFile old = {"disk\\bomb.dat", "the old file", 1.0};
  Install({old});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stamp_ = 1.0;
    Publish(server_,
            {{"disk\\bomb.dat", std::string(1000, 'b'), 6.0, false, false, -1, c.listLength}});
    server_.Put("disk/bomb.dat.bz2", bomb);
    RecordingPresenter boxes;
    const Outcome outcome = RunJob();
    EXPECT_EQ(outcome.statusIndex, 3);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].caption, c.caption);
    EXPECT_EQ(boxes.Boxes()[0].text, c.text);
    EXPECT_EQ(Snapshot(), Expected({old}));  // nothing but the old file, whole
    EXPECT_FALSE(fs::exists(Local("system/data.dat")));
  }
}

class ListReservation : public IdleJobTest {};

// The list's announced length is the server's word: what it reserves ahead is capped (the
// buffer grows with what really arrives).
TEST_F(ListReservation, IsCapped) {
  RecordingPresenter boxes;
  std::string header = "Content-Length: 2000000000\r\n";
  update::WholeBodyRequest list{
      job_->Transfer(), job_->Transfer().list.listStream, update::kMaxListSize, "list", {}};
  ASSERT_EQ(update::HeaderCallback(header.data(), 1, header.size(), &list), header.size());
  EXPECT_LE(job_->Transfer().list.listStream.capacity(),
            static_cast<size_t>(update::kListReserveCap));
  EXPECT_EQ(sink_.totalMax, 2'000'000'000);
}

}  // namespace
}  // namespace orvalis::test
