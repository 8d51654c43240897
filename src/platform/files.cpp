#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvalis::platform {

int LastErrorCode() { return errno; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

FileHandle CreateAlways(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

FileHandle OpenForReading(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

void WriteWholeFile(const std::string& path, std::string_view content, unsigned mode) {
  const std::string temporary = path + ".tmp";
  FileHandle file = CreateAlways(temporary);
  if (!file.IsOpen() || file.Write(content.data(), static_cast<int64_t>(content.size())) !=
                            static_cast<int64_t>(content.size())) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + temporary + ": " + reason);
  }
  ::fchmod(file.Fd(), mode);
  file.Close();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " + reason);
  }
}

}  // namespace orvalis::platform
