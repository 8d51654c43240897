#pragma once
// Files and folders. Paths are UTF-8 file-system paths with "/" separators; relative paths are
// taken from the working folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis::platform {

// The operating system's code for the last failed call on this thread (errno).
int LastErrorCode();

// True when something other than a folder exists at `path` (links followed).
bool FileExists(const std::string& path);
// True when a folder exists at `path` (links followed).
bool DirectoryExists(const std::string& path);
// Creates one folder; false with LastErrorCode set when that fails.
bool CreateDirectory(const std::string& path);
// Creates `path` and every missing parent; false when one cannot be created.
bool ForceDirectories(const std::string& path);

// An open file descriptor that closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  int Release();
  // Writes all of `data`; returns the number of bytes written, fewer on failure
  // (LastErrorCode tells why).
  int64_t Write(const void* data, int64_t size);

 private:
  int fd_ = -1;
};

// Creates `path` for writing, truncating an existing file (mode 0644 before umask).
FileHandle CreateAlways(const std::string& path);
// Opens an existing file for reading.
FileHandle OpenForReading(const std::string& path);

// Reads a whole file; throws std::runtime_error naming the file when it cannot.
std::string ReadWholeFile(const std::string& path);
// Writes a whole file with `mode` through a temporary name and a rename; throws on failure.
void WriteWholeFile(const std::string& path, std::string_view content, unsigned mode = 0644);

}  // namespace orvalis::platform
