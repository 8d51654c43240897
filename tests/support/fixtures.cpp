/*
 * Supplies tests with scratch folders, shell commands, published game files and update jobs to run
 * against them. A published file goes from its plain content through bzip2 to an object on the
 * test server, and its list entry describes both: the size is the object's, the MD5 the content's.
 * A job is then built from the fixture's own sink, texts and stamp, works inside the temporary
 * folder, and is judged by what the sink recorded. The working folder, launcher folder and
 * main-thread binding belong to the whole process, so the base fixture's set-up must come first
 * and its tear-down last.
 */
#include "fixtures.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "bz2/compress.h"
#include "filelist/file_list.h"
#include "filelist/file_record.h"
#include "filelist/update_stamp.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/md5.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "shell/job_ending.h"
#include "signing/sha256.h"

namespace orvalis::test {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::string Md5Hex(const std::string& content) {
  platform::Md5 md5;
  md5.Update(content.data(), content.size());
  return filelist::HashText(md5.Finish());
}

std::string Bzip2(const std::string& content) {
  return bz2::Bz2Compress(content.data(), content.size(), 9, 0, 0);
}

// Unpacks in pieces of at most 64 KiB until libbz2 reports the end of the stream. Bytes that
// follow the first stream are not looked at.
std::string Bunzip2(const std::string& data) {
  std::string out;
  bz_stream strm{};
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw std::runtime_error("bz init");
  strm.next_in = const_cast<char*>(data.data());
  strm.avail_in = static_cast<unsigned>(data.size());
  char buffer[65536];
  int status = BZ_OK;
  while (status == BZ_OK) {
    strm.next_out = buffer;
    strm.avail_out = sizeof buffer;
    status = BZ2_bzDecompress(&strm);
    out.append(buffer, sizeof buffer - strm.avail_out);
    // When the input is used up and the output buffer still has room, libbz2 can give nothing
    // more. Without this exit a truncated or empty input would keep returning BZ_OK and loop
    // forever. The status stays BZ_OK, so the check below throws.
    if (status == BZ_OK && strm.avail_in == 0 && strm.avail_out != 0) break;
  }
  // Comes before the check, so that the decompressor's memory is also freed when the stream turns
  // out to be broken.
  BZ2_bzDecompressEnd(&strm);
  if (status != BZ_STREAM_END) throw std::runtime_error("no whole bzip2 stream");
  return out;
}

std::string ReadFile(const std::string& path) { return platform::ReadWholeFile(path); }

std::string ReadPath(const std::filesystem::path& path) {
  return platform::ReadWholeFile(platform::Utf8Path(path));
}

// The comparison goes one way: files found only below `to` and empty folders go unnoticed.
// EXPECT_EQ does not end the test, so one call can report several differing files.
void ExpectSameFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path relative = entry.path().lexically_relative(from);
    EXPECT_EQ(ReadPath(to / relative), ReadPath(entry.path())) << relative;
  }
}

bool Exists(const std::string& path) {
  return platform::FileExists(path) || platform::DirectoryExists(path);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which is still one
  // word.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Shown(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kFolderSeparator);
  return path;
}

std::string RelativeText(const std::filesystem::path& path, const std::string& base) {
  const std::u8string text =
      std::filesystem::relative(path, platform::FsPath(base)).generic_u8string();
  // Copied byte by byte, because a std::u8string does not convert to a std::string.
  return std::string(text.begin(), text.end());
}

std::string NewTemporaryFolder(const std::string& prefix) {
  std::random_device random;
  for (;;) {
    const std::string folder = platform::Utf8Path(std::filesystem::temp_directory_path() /
                                                  (prefix + "-" + std::to_string(random())));
    std::error_code error;
    // A false result without an error means that the folder already exists, so the loop draws
    // another number. The caller therefore gets a folder that this call made. Any real error is
    // thrown instead of tried again.
    if (std::filesystem::create_directory(platform::FsPath(folder), error)) return folder;
    if (error) throw std::runtime_error(folder + ": " + error.message());
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  const auto parent = platform::FsPath(path).parent_path();
  // A bare file name such as "a.txt" has an empty parent path, and then there is no folder to
  // make.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  platform::WriteWholeFile(path, content);
}

// A line end at the very end of the text adds no empty line: "a\r\nb\n" gives "a" and "b", and
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // A Windows program's text output ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
  }
  return result;
}

// The redirections are added at the end of the command text, so when several commands are joined
// they apply to the last one only. Each call overwrites the two output files of the call before
// it.
CommandResult RunCommand(const std::string& command) {
  const std::string out = "command.out", err = "command.err";
  const int status = RunShell(command + " >" + out + " 2>" + err + " <" + kNoInput);
  return {status, Lines(ReadFile(out)), Lines(ReadFile(err))};
}

// Turns a list path into the name the object is served under: "system\a.dat" becomes
// "system/a.dat.bz2".
std::string ObjectPath(const std::string& listPath) {
  std::string path = listPath + ".bz2";
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// `object` is the compressed form and is used for its length alone, and only when listSize is
// negative; a listSize of 0 is written as 0. The entry must end in "/>" and a line feed, since
// PutObjectsAndList inserts an attribute before those three characters.
std::string ListEntry(const GameFile& file, const std::string& object) {
  return std::string("<") + (file.critical ? "critical" : "normal") + " path=\"" + file.path +
         "\" size=\"" +
         std::to_string(file.listSize >= 0 ? file.listSize : static_cast<int64_t>(object.size())) +
         "\" hash=\"" + Md5Hex(file.content) + "\" timestamp=\"" +
         filelist::StampText(file.timestamp) + "\"" + (file.once ? " once=\"once\"" : "") +
         (file.listLength >= 0 ? " length=\"" + std::to_string(file.listLength) + "\"" : "") +
         "/>\n";
}

std::string PutObjectsAndList(TestServer& server, const std::vector<GameFile>& files,
                              const GameFile* self, bool withSha256) {
  // The attribute brings its own leading space, and is empty text when no SHA-256 is wanted, so it
  // can be added in either case.
  const auto sha256 = [&](const std::string& content) {
    return withSha256 ? " sha256=\"" + signing::HexText(signing::Sha256Of(content)) + "\"" : "";
  };
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  if (self != nullptr) {
    const std::string object = Bzip2(self->content);
    server.Put(ObjectPath(self->path), object);
    list +=
        "<self path=\"" + self->path + "\" size=\"" +
        std::to_string(self->listSize >= 0 ? self->listSize : static_cast<int64_t>(object.size())) +
        "\" hash=\"" + Md5Hex(self->content) + "\"" + sha256(self->content) + "/>\n";
  }
  for (const GameFile& file : files) {
    const std::string object = Bzip2(file.content);
    server.Put(ObjectPath(file.path), object);
    std::string entry = ListEntry(file, object);
    // Steps back over the three characters "/>" and line feed, so that the attribute lands inside
    // the element.
    entry.insert(entry.size() - 3, sha256(file.content));
    list += entry;
  }
  return list + "</files>\n";
}

void Publish(TestServer& server, const std::vector<GameFile>& files, const GameFile* self) {
  server.SetList(PutObjectsAndList(server, files, self, false));
}

void GameFolderTest::SetUp() {
  folder_ = NewTemporaryFolder("orvalis-test");
  // Read before the switch below, because TearDown returns to this folder.
  previousFolder_ = platform::Utf8Path(std::filesystem::current_path());
  ASSERT_TRUE(platform::SetWorkingFolder(folder_));
  platform::SetLauncherFolder(folder_);
  platform::BindMainThread();
}

void GameFolderTest::TearDown() {
  // The process leaves the folder before removing it, as Windows does not delete a folder that is
  // some process's working folder. A failed removal is ignored and does not fail the test.
  platform::SetWorkingFolder(previousFolder_);
  std::error_code ignored;
  std::filesystem::remove_all(platform::FsPath(folder_), ignored);
}

void IdleJobTest::SetUp() {
  GameFolderTest::SetUp();
  texts_.Assign(platform::LoadTextBlock(platform::BuiltInStringTable(), 0));
  update::DownloadSettings settings;
  settings.address = u"http://127.0.0.1:1/";
  settings.folder = update::kClientFolder;
  settings.sink = &sink_;
  settings.texts = &texts_;
  settings.selfReplacement = update::SelfReplacement::InPlace;
  job_ = std::make_unique<update::TDownloaderThread>(stamp_, noTaskbar_, std::move(settings));
  // What a started job sets before its first step.
  job_->Transfer().output.installation = update::InstallationBounds(folder_);
}

void IdleJobTest::TearDown() {
  // The job was given pointers to the fixture's sink and texts and works on the folder, so it goes
  // before the folder does.
  job_.reset();
  GameFolderTest::TearDown();
}

// The job gets pointers to sink_ and texts_, so the caller must let go of it before the fixture is
// destroyed.
std::unique_ptr<update::TDownloaderThread> UpdateJobTest::StartJob(const JobOptions& options) {
  texts_.Assign(platform::LoadTextBlock(platform::BuiltInStringTable(), 0));
  // Both choices are members of the same type, so this reference names the member itself and not a
  // temporary copy. Whatever refers to the slot stays valid after this function returns.
  update::TaskbarProgress* const& taskbarSlot = options.withTaskbar ? taskbarSlot_ : noTaskbar_;
  update::DownloadSettings settings;
  settings.address =
      platform::Utf8ToUtf16(options.address.empty() ? server_.Address() : options.address);
  settings.folder = update::kClientFolder;
  settings.fullCheck = options.fullCheck;
  settings.stallSeconds = options.stallSeconds;
  settings.firstRetryPauseMs = options.firstRetryPauseMs;
  settings.trustedKeys = options.trustedKeys;
  settings.patchFiles = options.patchFiles;
  settings.sink = &sink_;
  settings.texts = &texts_;
  settings.selfReplacement = update::SelfReplacement::InPlace;
  // Only the history starts afresh for each job; the sink's other fields keep what an earlier job
  // left in them.
  sink_.statusHistory.clear();
  auto job = std::make_unique<update::TDownloaderThread>(stamp_, taskbarSlot, std::move(settings));
  // Asked before Start, so that the job's thread finds the request already made when it begins.
  if (options.stopFirst) job->Terminate();
  job->Start();
  return job;
}

int EndingExitCode(const update::TDownloaderThread& job) {
  return shell::LauncherExitCode(job.Outcome()).value_or(-1);
}

UpdateJobTest::Outcome UpdateJobTest::RunJob(const JobOptions& options) {
  const std::unique_ptr<update::TDownloaderThread> job = StartJob(options);
  job->WaitFor();
  // Calls still queued for the main thread are served before the sink is read, so that the outcome
  // includes the job's last display changes.
  platform::ServePendingCalls();
  return {sink_.statusIndex, Utf8(sink_.statusText), sink_.buttonsEnabled, EndingExitCode(*job)};
}

double UpdateJobTest::StoredStamp() const {
  return filelist::ReadStamp(folder_ + "/system/data.dat");
}

}  // namespace orvalis::test
