// The parts of files.h that every system shares; the system's own calls are in linux/files.cpp
// and windows/files.cpp.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace orvalis::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the handle and then take over the closed one.
  if (this != &other) {
    Close();
    file_ = other.Release();
  }
  return *this;
}

// Loops because one read may return fewer bytes than asked. An error and the end of the file both
// give false, and `out` then still has the full length, so its content must not be used.
bool FileHandle::ReadAt(uint64_t offset, uint64_t length, std::string& out) {
  out.resize(length);
  uint64_t done = 0;
  while (done < length) {
    const int64_t n = ReadAtOffset(offset + done, out.data() + done, length - done);
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Makes the missing parents first by calling itself: "a/b/c/" is trimmed to "a/b/c", then "a/b"
// and "a" are tried before it. An empty path counts as present.
bool ForceDirectories(const std::string& path) {
  const auto isSeparator = [](char c) {
    return std::string_view(kFolderSeparators).find(c) != std::string_view::npos;
  };
  std::string trimmed = path;
  while (trimmed.size() > 1 && isSeparator(trimmed.back())) trimmed.pop_back();
  if (trimmed.empty() || DirectoryExists(trimmed)) return true;
  size_t separator = trimmed.size();
  while (separator > 0 && !isSeparator(trimmed[separator - 1])) --separator;
  // A separator at the very start is the root, which is not made: for "/a" the position is 1 and
  // the recursion is skipped.
  if (separator > 1 && !ForceDirectories(trimmed.substr(0, separator - 1))) return false;
  // Another process may make the folder between the test above and this call, which is no failure;
  // a plain file of that name is.
  return MakeDirectory(trimmed) || (errno == EEXIST && DirectoryExists(trimmed));
}

bool ReplacementFile::Create(std::string finalPath, std::string temporaryPath) {
  Abandon();
  finalPath_ = std::move(finalPath);
  temporaryPath_ = std::move(temporaryPath);
  mode_ = -1;
  executable_ = false;
  written_ = 0;
  sentToDisk_ = 0;
  file_ = CreateAfresh(temporaryPath_);
  return file_.IsOpen();
}

// Takes up a temporary file that already holds `length` bytes. Both counters start there, so Write
// starts the writeback of new bytes only.
bool ReplacementFile::Continue(std::string finalPath, std::string temporaryPath, int64_t length) {
  Abandon();
  finalPath_ = std::move(finalPath);
  temporaryPath_ = std::move(temporaryPath);
  mode_ = -1;
  executable_ = false;
  written_ = length;
  sentToDisk_ = length;
  file_ = OpenToContinue(temporaryPath_, length);
  // Forgetting the name keeps a later Abandon from removing the file that could not be opened.
  if (!file_.IsOpen()) temporaryPath_.clear();
  return file_.IsOpen();
}

// With the name cleared Abandon does nothing, so the partial file stays on disk and Continue can
// take it up.
void ReplacementFile::Keep() {
  file_.Close();
  temporaryPath_.clear();
}

int64_t ReplacementFile::Write(const void* data, int64_t size) {
  const int64_t written = file_.Write(data, size);
  written_ += written;
  // Starts the writeback of each full stretch without waiting for it.
  constexpr int64_t kStretch = 8 << 20;
  // Writes of 3 MiB each reach 9 MiB at the third, which sends all 9 from offset 0; the next
  // stretch starts at 9 MiB.
  if (written_ - sentToDisk_ >= kStretch) {
    StartWriteBack(file_, sentToDisk_, written_ - sentToDisk_);
    sentToDisk_ = written_;
  }
  return written;
}

// An empty temporary name means there is nothing to drop, which makes repeated calls harmless. The
// error code is restored because closing and removing may change it before a caller reports the
// first failure.
void ReplacementFile::Abandon() {
  if (temporaryPath_.empty()) return;
  const int saved = errno;
  file_.Close();
  RemoveFile(temporaryPath_);
  temporaryPath_.clear();
  errno = saved;
}

std::string ReadWholeFile(const std::string& path) { return ReadFileStart(path, INT64_MAX); }

// Returns at most `limit` bytes, which must not be negative.
std::string ReadFileStart(const std::string& path, int64_t limit) {
  FileHandle file = OpenForReading(path);
  if (!file.IsOpen()) {
    throw std::runtime_error("cannot open " + path + ": " + ErrorDescription(errno));
  }
  // Read straight into the text, sized from the file so that a long file is neither copied as
  // the text grows nor held twice; a file that grows meanwhile is read on in blocks.
  constexpr int64_t kBlock = 65536;
  std::string content;
  // The extra byte lets the end of the file show without growing the text: a 100-byte file gets
  // 101, the first read can fill 100 and the next returns 0. A negative size counts as 0.
  content.resize(static_cast<size_t>(std::min(limit, std::max<int64_t>(file.Size(), 0) + 1)));
  int64_t filled = 0;
  while (filled < limit) {
    if (filled == static_cast<int64_t>(content.size())) {
      content.resize(static_cast<size_t>(std::min(limit, filled + kBlock)));
    }
    const int64_t n =
        file.Read(content.data() + filled, static_cast<int64_t>(content.size()) - filled);
    if (n < 0) throw std::runtime_error("cannot read " + path + ": " + ErrorDescription(errno));
    if (n == 0) break;
    filled += n;
  }
  content.resize(static_cast<size_t>(filled));
  return content;
}

// The content goes to the temporary name first and takes the final one only in Commit, so a
// failure before that leaves an earlier file at `path` as it was. The suffix must not be empty, or
// both names would be the same.
void WriteWholeFile(const std::string& path, std::string_view content, int mode,
                    const std::string& temporarySuffix) {
  const std::string temporary = path + temporarySuffix;
  ReplacementFile file;
  const auto size = static_cast<int64_t>(content.size());
  if (!file.Create(path, temporary) || file.Write(content.data(), size) != size || !file.Flush()) {
    throw std::runtime_error("cannot write " + temporary + ": " + ErrorDescription(errno));
  }
  file.SetMode(mode);
  if (!file.Commit()) {
    throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " +
                             ErrorDescription(errno));
  }
}

// Going through char8_t marks the text as UTF-8; Windows would read plain chars in its own code
// page.
std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace orvalis::platform
