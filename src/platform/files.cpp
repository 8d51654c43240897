#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvalis::platform {

int LastErrorCode() { return errno; }

std::string ErrorDescription(int code) {
  char text[256];
  // The GNU form returns the text, which may or may not be the buffer.
  return ::strerror_r(code, text, sizeof text);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DiskSpace SpaceOf(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return {};
  return {static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize),
          static_cast<int64_t>(fs.f_blocks) * static_cast<int64_t>(fs.f_frsize)};
}

bool CreateDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool ForceDirectories(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || DirectoryExists(trimmed)) return true;
  const size_t slash = trimmed.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(trimmed.substr(0, slash))) {
    return false;
  }
  return CreateDirectory(trimmed) || (errno == EEXIST && DirectoryExists(trimmed));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

void FileHandle::Close() {
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
    fd_ = -1;
  }
}

int FileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int64_t FileHandle::Write(const void* data, int64_t size) {
  const auto* bytes = static_cast<const char*>(data);
  int64_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, bytes + written, static_cast<size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    written += n;
  }
  return written;
}

FileHandle OpenForReading(const std::string& path) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; for a regular file
  // the flag changes nothing.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return file;
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0) return FileHandle();
  if (!S_ISREG(st.st_mode)) {
    file.Close();
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  return file;
}

FileHandle CreateAfresh(const std::string& path, unsigned mode) {
  // unlink removes a link itself, never its target; a folder stays and makes the exclusive
  // creation below fail.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return FileHandle();
  return FileHandle(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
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

int64_t ReplacementFile::Write(const void* data, int64_t size) {
  const int64_t written = file_.Write(data, size);
  written_ += written;
  // Starts the writeback of each full stretch without waiting for it.
  constexpr int64_t kStretch = 8 << 20;
  if (written_ - sentToDisk_ >= kStretch) {
    ::sync_file_range(file_.Fd(), sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE);
    sentToDisk_ = written_;
  }
  return written;
}

bool ReplacementFile::Flush() { return ::fsync(file_.Fd()) == 0; }

bool ReplacementFile::Commit() {
  if (mode_ < 0) {
    struct stat replaced {};
    if (::lstat(finalPath_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
      mode_ = static_cast<int>(replaced.st_mode & 07777);
    }
  }
  if (executable_) {
    struct stat created {};
    if (mode_ < 0 && ::fstat(file_.Fd(), &created) == 0)
      mode_ = static_cast<int>(created.st_mode & 07777);
    mode_ |= (mode_ & 0444) >> 2;
  }
  if (mode_ >= 0) ::fchmod(file_.Fd(), static_cast<mode_t>(mode_));
  file_.Close();
  if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporaryPath_.c_str());
    errno = saved;
    return false;
  }
  temporaryPath_.clear();
  return true;
}

void ReplacementFile::Abandon() {
  if (temporaryPath_.empty()) return;
  const int saved = errno;
  file_.Close();
  ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  errno = saved;
}

std::string ReadWholeFile(const std::string& path) {
  FileHandle file = OpenForReading(path);
  if (!file.IsOpen()) {
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  std::string content;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(file.Fd(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    content.append(block, static_cast<size_t>(n));
  }
  return content;
}

void WriteWholeFile(const std::string& path, std::string_view content, unsigned mode,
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

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool PathIsWithin(const std::string& resolved, const std::string& resolvedRoot) {
  if (resolved.empty() || resolvedRoot.empty()) return false;
  if (resolved == resolvedRoot || resolvedRoot == "/") return true;
  return resolved.size() > resolvedRoot.size() &&
         resolved.compare(0, resolvedRoot.size(), resolvedRoot) == 0 &&
         resolved[resolvedRoot.size()] == '/';
}

bool SyncFileSystem(const std::string& path) {
  const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.IsOpen() && ::syncfs(folder.Fd()) == 0;
}

}  // namespace orvalis::platform
