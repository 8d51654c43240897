#pragma once
// Files and folders. Paths are UTF-8 texts; "/" separates folders on every system (a Windows
// build also takes "\\"), and relative paths are taken from the working folder. Error codes are
// errno values on every system, so that callers compare them alike.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

// What separates folders in the paths a person is shown.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
inline constexpr const char* kFolderSeparators = "/\\";  // what the system takes
using NativeFile = void*;
#else
inline constexpr char kFolderSeparator = '/';
inline constexpr const char* kFolderSeparators = "/";
using NativeFile = int;
#endif

// The code for the last failed call on this thread (errno; a Windows build translates the
// system's own codes into it).
int LastErrorCode();
// The description of an error code ("No space left on device").
std::string ErrorDescription(int code);

// True when something other than a folder exists at `path` (links followed).
bool FileExists(const std::string& path);
// True when a folder exists at `path` (links followed).
bool DirectoryExists(const std::string& path);
// The space of the file system that holds `path`, in bytes: what an ordinary user may still
// write, and its whole size. Both 0 when the system cannot tell.
struct DiskSpace {
  int64_t available = 0;
  int64_t total = 0;
};
DiskSpace SpaceOf(const std::string& path);

// Creates one folder; false with LastErrorCode set when that fails.
bool MakeDirectory(const std::string& path);
// Creates `path` and every missing parent; false when one cannot be created.
bool ForceDirectories(const std::string& path);

// An open file that closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile file) : file_(file) {}
  FileHandle(FileHandle&& other) noexcept : file_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { Close(); }

  bool IsOpen() const;
  NativeFile Native() const { return file_; }
  void Close();
  NativeFile Release();
  // Reads up to `size` bytes; returns how many (0 at the end of the file), or -1 with
  // LastErrorCode set.
  int64_t Read(void* data, int64_t size);
  // Reads exactly `length` bytes at `offset` into `out`; false when the file holds fewer or a
  // read fails.
  bool ReadAt(uint64_t offset, uint64_t length, std::string& out);
  // Reads up to `size` bytes at `offset`, leaving the file position alone; as Read.
  int64_t ReadAtOffset(uint64_t offset, void* data, int64_t size);
  // The file's size in bytes, or -1 with LastErrorCode set.
  int64_t Size() const;
  // Waits until what was written is on the disk.
  bool Flush();
  // A second handle of the same open file, closed on its own; not open (LastErrorCode set)
  // when the system refuses one.
  FileHandle Duplicate() const;
  // Writes all of `data`; returns the number of bytes written, fewer on failure
  // (LastErrorCode tells why).
  int64_t Write(const void* data, int64_t size);

 private:
#ifdef _WIN32
  NativeFile file_ = reinterpret_cast<NativeFile>(-1);
#else
  NativeFile file_ = -1;
#endif
};

// Opens an existing regular file for reading. Never waits: a FIFO, socket, device or folder at
// `path` is refused (LastErrorCode EISDIR for a folder, EINVAL for the rest), so that nothing
// hangs on a name that is not a file. Others may go on reading, writing and renaming it.
FileHandle OpenForReading(const std::string& path);

// Creates `path` afresh for writing with `mode`: whatever is there (a leftover, or a link) is
// removed first and the file is created exclusively, so no link is followed. A folder at the
// name stays, and the creation fails. Not open, with LastErrorCode set, on failure.
FileHandle CreateAfresh(const std::string& path, unsigned mode = 0644);

// Opens the existing regular file `path` (a link is not followed) for reading and writing, cuts
// it to its first `length` bytes and places the position at their end, so that writing goes on
// after them. Not open, with LastErrorCode set, when it is no regular file or holds fewer bytes
// (EINVAL), or when it has other names (EMLINK): a hard link may be a file outside the folder.
FileHandle OpenToContinue(const std::string& path, int64_t length);

// A file written under a temporary name beside its final path and put in place in one step,
// so that the final path holds either the old file, whole, or the new one, whole.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { Abandon(); }

  // Creates `temporaryPath` afresh for writing: whatever is there (a leftover of an earlier
  // attempt, or a link) is removed first and the file is created exclusively, so no link is
  // followed. False with LastErrorCode set.
  bool Create(std::string finalPath, std::string temporaryPath);
  // Opens the temporary file that an earlier attempt left at `temporaryPath` and goes on
  // writing after its first `length` bytes (OpenToContinue). False with LastErrorCode set.
  bool Continue(std::string finalPath, std::string temporaryPath, int64_t length);
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& FinalPath() const { return finalPath_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Reads up to `size` bytes of the temporary file at `offset`; as FileHandle::ReadAtOffset.
  int64_t ReadAt(uint64_t offset, void* data, int64_t size) {
    return file_.ReadAtOffset(offset, data, size);
  }
  // Writes all of `data`; returns the number of bytes written, fewer on failure. A long file
  // has its written part sent on to the disk as it grows, so that a later flush of the whole
  // file system finds little left to do.
  int64_t Write(const void* data, int64_t size);
  // Gives the new file these permissions; otherwise it keeps those of the file it replaces.
  void SetMode(int mode) { mode_ = mode; }
  // Adds the execute bits wherever the file is readable (as "chmod +x" does).
  void MakeExecutable() { executable_ = true; }
  // Waits until the content is on the disk (for small files whose loss would matter).
  bool Flush();
  // A second handle of the temporary file, which stays open when this one is closed.
  FileHandle Duplicate() const { return file_.Duplicate(); }
  // Renames the file over the final path; a link there is replaced, never followed. False with
  // LastErrorCode set, and the temporary file is removed.
  bool Commit();
  // Closes and removes the temporary file, if any.
  void Abandon();
  // Closes the temporary file and leaves it where it is, for a later attempt to continue.
  void Keep();

 private:
  FileHandle file_;
  std::string finalPath_;
  std::string temporaryPath_;
  int mode_ = -1;
  bool executable_ = false;
  int64_t written_ = 0;
  int64_t sentToDisk_ = 0;
};

// Gives the file its execute bits (755); a system without them needs nothing.
void MakeExecutable(const std::string& path);

// Removes the file (or link) `path`; false with LastErrorCode set.
bool RemoveFile(const std::string& path);

// Asks the system to start writing `length` bytes of `file` from `offset` to the disk, without
// waiting (a hint; a system without it does nothing).
void StartWriteBack(FileHandle& file, int64_t offset, int64_t length);

// Reads a whole file; throws std::runtime_error naming the file when it cannot.
std::string ReadWholeFile(const std::string& path);
// Reads at most the first `limit` bytes of a file, for records that are small when they are
// ours however large the file has grown; throws as ReadWholeFile.
std::string ReadFileStart(const std::string& path, int64_t limit);
// Writes a whole file with `mode` (kKeepMode: the mode of the file it replaces) through the
// temporary name path + `temporarySuffix` and a rename, flushed to the disk first; throws on
// failure. A link at `path` is replaced.
inline constexpr int kKeepMode = -1;
void WriteWholeFile(const std::string& path, std::string_view content, int mode = 0644,
                    const std::string& temporarySuffix = ".tmp");

// `path` with every link and "." or ".." resolved; empty with LastErrorCode set when a part of
// it does not exist.
std::string RealPath(const std::string& path);
// True when the resolved path `resolved` is `resolvedRoot` or lies beneath it (letter case
// aside on Windows).
bool PathIsWithin(const std::string& resolved, const std::string& resolvedRoot);

// Writes everything cached for the file system that holds `path` to its disk. (Windows has no
// such call for an ordinary user; there every file is flushed as it is committed.)
bool SyncFileSystem(const std::string& path);
// False where SyncFileSystem cannot reach the disk: a writer that relies on it flushes each of
// its files there instead.
extern const bool kSyncFileSystemReachesTheDisk;

// True when `path` names a regular file itself, not through a link.
bool IsPlainFile(const std::string& path);

// Calls `found` for each regular file under `folder` (links are neither followed nor reported;
// folders that cannot be read are passed over) whose name is longer than one of `endings` and
// ends with it: its path relative to `folder` (kFolderSeparator between names), and the index
// of the first such ending. `found` may remove the file. Names that end otherwise cost no
// conversion: a walk over a large installation is a read of its folders.
void ForEachFileEndingWith(
    const std::string& folder, const std::vector<std::string>& endings,
    const std::function<void(const std::string& relative, size_t ending)>& found);

// Makes `folder` the working folder; false with LastErrorCode set.
bool SetWorkingFolder(const std::string& folder);

// The file-system path of a UTF-8 path, and back: what std::filesystem needs on every system
// (a Windows build would otherwise read the bytes in the machine's ANSI code page).
std::filesystem::path FsPath(std::string_view utf8);
std::string Utf8Path(const std::filesystem::path& path);

}  // namespace orvalis::platform
