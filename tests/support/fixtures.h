#pragma once
// Shared test fixtures: a temporary game folder, published game files on a loopback server, a
// recording display and a recording message-box presenter.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/text_list.h"
#include "signing/ed25519_key.h"
#include "test_data.h"
#include "test_server.h"
#include "update/downloader_thread.h"
#include "update/file_placement.h"
#include "update/transfer_state.h"
#include "update/ui_sink.h"

namespace orvalis::test {

std::string Utf8(const std::u16string& text);
std::string Md5Hex(const std::string& content);
std::string Bzip2(const std::string& content);
// What libbz2 unpacks one bzip2 stream to; throws std::runtime_error when `data` is no whole
// stream.
std::string Bunzip2(const std::string& data);
std::string ReadFile(const std::string& path);
std::string ReadPath(const std::filesystem::path& path);
// Expects every file below `from` to be at the same place below `to`, with the same bytes.
void ExpectSameFiles(const std::filesystem::path& from, const std::filesystem::path& to);
// True when a file or folder is at `path` (a UTF-8 path on every system).
bool Exists(const std::string& path);
// Whether files here have execute bits (Linux) or not (Windows).
extern const bool kFilesHaveExecuteBits;
// Whether names here may hold any character but "/" and differ in letter case only, and anyone
// may make symbolic links (Linux), or not (Windows).
extern const bool kUnixNamesAndLinks;
// A path with "/" separators as the player is shown it on this system ("\" on Windows).
std::string Shown(std::string path);
// The UTF-8 text of `path` relative to `base`, with "/" separators on every system.
std::string RelativeText(const std::filesystem::path& path, const std::string& base);
// Makes a new folder under the system's temporary folder; returns its path.
std::string NewTemporaryFolder(const std::string& prefix);
void WriteFile(const std::string& path, const std::string& content);

// A program's exit code and output lines.
struct CommandResult {
  int code;
  std::vector<std::string> out;
  std::vector<std::string> err;
};
// The lines of a program's text output, without their line ends (LF, or CR LF).
std::vector<std::string> Lines(const std::string& text);

// Runs `command` through the system's shell (/bin/sh, cmd.exe) with no input; its output goes
// through files in the working folder.
CommandResult RunCommand(const std::string& command);
// `text` as one word of a /bin/sh command line, whatever it holds.
std::string ShellQuoted(const std::string& text);
// What the shell's redirection reads as no input ("/dev/null", "NUL").
extern const char* const kNoInput;
// The exit code in a status that std::system returned; -1 when the program did not exit.
int ExitStatus(int status);
// Runs `command` (UTF-8) through the system's shell; its exit code, -1 when it did not exit.
int RunShell(const std::string& command);

struct GameFile {
  std::string path;  // list path, "\" separators
  std::string content;
  double timestamp = 1.0;
  bool critical = false;
  bool once = false;
  int64_t listSize = -1;    // the size the list states; -1: the object's real length
  int64_t listLength = -1;  // the content length the list states; -1: none (an older list)
};

// Publishes `files` (and optionally the launcher `self`) on `server` as a list and objects.
void Publish(TestServer& server, const std::vector<GameFile>& files,
             const GameFile* self = nullptr);
// Puts the objects of `files` (and `self`) on `server` and returns their list, whose entries
// give their content's SHA-256 when `withSha256`; the list itself is not served.
std::string PutObjectsAndList(TestServer& server, const std::vector<GameFile>& files,
                              const GameFile* self, bool withSha256);
std::string ListEntry(const GameFile& file, const std::string& object);

class RecordingSink final : public update::UiSink {
 public:
  void SetTransferLinesVisible(bool visible) override { transferLinesVisible = visible; }
  void SetFileBarPosition(int64_t position) override { filePosition = position; }
  void SetFileBarMax(int64_t max) override { fileMax = max; }
  void SetTotalBarPosition(int64_t position) override { totalPosition = position; }
  void SetTotalBarMax(int64_t max) override { totalMax = max; }
  int64_t TotalBarPosition() const override { return totalPosition; }
  int64_t TotalBarMax() const override { return totalMax; }
  void SetStatusIndex(int32_t index) override { statusIndex = index; }
  void SetStatusText(const std::u16string& text) override {
    statusText = text;
    statusHistory.push_back(Utf8(text));
  }
  void SetSizeText(const std::u16string& text) override {
    // Stands in for a display that runs out of memory while it shows the list's progress.
    if (failSizeTextOnce && !text.empty()) {
      failSizeTextOnce = false;
      throw std::bad_alloc();
    }
    sizeText = Utf8(text);
  }
  void SetSpeedText(const std::u16string& text) override { speedText = Utf8(text); }
  void SetButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
  // The job's boxes go to the process's presenter, which a test replaces with a
  // RecordingPresenter.
  void ShowMessage(const platform::MessageBoxRequest& request) override {
    platform::ShowMessageBox(request.text, request.caption, request.icon);
  }

  bool transferLinesVisible = false;
  int64_t filePosition = 0, fileMax = 0, totalPosition = 0, totalMax = 0;
  int32_t statusIndex = 0;
  std::u16string statusText;
  std::vector<std::string> statusHistory;
  std::string sizeText, speedText;
  bool buttonsEnabled = false;
  bool failSizeTextOnce = false;
};

// A job's display with nothing behind it but the process's presenter (a RecordingPresenter in
// tests): for the engine's handlers where no job runs.
struct PresenterDisplay {
  RecordingSink sink;
  update::TaskbarProgress* const noTaskbar = nullptr;
  update::JobDisplay display{&sink, nullptr, noTaskbar};
};

class RecordingPresenter final : public platform::MessagePresenter {
 public:
  RecordingPresenter() { platform::SetMessagePresenter(this); }
  ~RecordingPresenter() override { platform::SetMessagePresenter(nullptr); }
  void Show(const platform::MessageBoxRequest& request) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({Utf8(request.caption), Utf8(request.text), request.icon});
  }
  struct Box {
    std::string caption, text;
    platform::MessageIcon icon;
  };
  std::vector<Box> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
};

// A small file system (tmpfs) made at the folder `path`, mounted while this object lives. Only a
// test that may mount (root, on Linux) gets one: Mounted() says so, and WhyNotMounted why not.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const std::string& size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  static const char* WhyNotMounted();
  // Gives it a new size, keeping what it holds; false when that fails.
  bool Resize(const std::string& size);

 private:
  std::string path_;
  bool mounted_;
};

// A program running in the background, its output going to "background.out" and
// "background.err" in the working folder. Killed when this object goes, if still running.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& arguments);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  // Ends it at once, as kill -9 or TerminateProcess does; Wait then gives kKilled.
  void Kill();
  static const int kKilled;
  // Asks it politely to stop: SIGTERM on Linux, Ctrl+Break on Windows. Wine delivers no console
  // event between its programs, so there the host's SIGINT (which Wine turns into Ctrl+C) goes
  // to the one program whose command line holds `uniqueText` (letters, digits, "-"). False when
  // the request could not be delivered.
  bool RequestStop(const std::string& uniqueText);
  // Its exit code (128 + the signal that ended it, on Linux).
  int Wait();

 private:
  std::string program_;
  intptr_t process_ = -1;  // the process handle (Windows) or id (Linux); -1 once waited for
  uint32_t processId_ = 0;
};

// Binds this process to one of the processors it may use while this object lives.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool Bound() const { return bound_; }

 private:
  std::shared_ptr<void> all_;  // the processors it had, in the system's own form
  bool bound_ = false;
};

// Holds the file at `path` busy while this object lives, so that the system refuses to replace
// it: a mount over it on Linux (root only), another process that holds it open on Windows.
// Held() says whether that worked.
class BusyFile {
 public:
  explicit BusyFile(const std::string& path);
  ~BusyFile();
  BusyFile(const BusyFile&) = delete;
  BusyFile& operator=(const BusyFile&) = delete;
  bool Held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
  std::shared_ptr<void> holder_;  // what holds it (the Windows holder's job)
};

// A file at `path` that exists but cannot be opened for reading while this object lives,
// whoever runs the test: a socket on Linux, a file held open by no-one-else-may-read on Windows.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  // The system's words for why it cannot be read.
  static std::string Reason();

 private:
  intptr_t handle_;
};

// Limits the size of the files this process writes (a full disk in small), until
// ClearFileSizeLimit; false where the system has no such limit.
bool SetFileSizeLimit(int64_t bytes);
void ClearFileSizeLimit();

// A temporary folder that is the working and launcher folder while the test runs.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `relative` (with "/" separators) inside the folder, with the system's separators.
  std::string Local(const std::string& relative) const {
    return folder_ + platform::kFolderSeparator + Shown(relative);
  }

  // The folder's own name, which no other test's holds.
  std::string FolderName() const {
    return platform::Utf8Path(platform::FsPath(folder_).filename());
  }
  std::string folder_;
  std::string previousFolder_;
};

// A job that is never started: the test plays its thread on the main thread and calls the
// engine's steps and callbacks by hand.
class IdleJobTest : public GameFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  RecordingSink sink_;
  platform::LockedTextList texts_;
  double stamp_ = 0.0;
  update::TaskbarProgress* const noTaskbar_ = nullptr;
  std::unique_ptr<update::TDownloaderThread> job_;
};

class RecordingTaskbar final : public update::TaskbarProgress {
 public:
  void SetState(State state) override {
    calls.push_back(state == State::Normal ? "normal" : "none");
  }
  void SetValue(int64_t position, int64_t max) override {
    calls.push_back(std::to_string(position) + "/" + std::to_string(max));
  }
  std::vector<std::string> calls;
};

struct JobOptions {
  bool fullCheck = false;
  bool withTaskbar = false;
  std::string address;     // empty: the test server
  bool stopFirst = false;  // ask the job to stop before it starts
  int stallSeconds = update::kStallSeconds;
  // Retries of broken downloads wait a moment only, so that the tests stay quick.
  int firstRetryPauseMs = 10;
  std::vector<signing::PublicKey> trustedKeys;  // the publisher's keys the job trusts
  bool patchFiles = true;  // a file with a block map is patched from the local copy
};

// A game folder, a loopback server, and a way to run one update job against them.
class UpdateJobTest : public GameFolderTest {
 protected:
  struct Outcome {
    int32_t statusIndex;
    std::string statusText;
    bool buttonsEnabled;
    int exitCode;  // the code the application must end with, -1 when the job asks for no end
  };
  // Runs one job to its end on this (main) thread's dispatch loop.
  Outcome RunJob(const JobOptions& options = {});
  // Makes and starts a job; the caller waits for it (WaitFor serves its calls).
  std::unique_ptr<update::TDownloaderThread> StartJob(const JobOptions& options = {});
  double StoredStamp() const;

  TestServer server_;
  RecordingSink sink_;
  RecordingPresenter boxes_;
  RecordingTaskbar taskbar_;
  update::TaskbarProgress* const taskbarSlot_ = &taskbar_;
  update::TaskbarProgress* const noTaskbar_ = nullptr;
  platform::LockedTextList texts_;
  double stamp_ = 0.0;
};

// The exit code with which the program that ran `job` must end the application, or -1 when the
// job asks for no such end.
int EndingExitCode(const update::TDownloaderThread& job);

}  // namespace orvalis::test
