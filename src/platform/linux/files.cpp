/*
 * Reaches files and folders through Linux system calls, mostly reporting failure by the return
 * value and leaving the reason in errno for LastErrorCode. Where an opened file must be of a
 * certain kind, the check runs on the descriptor rather than the path, so it concerns the very
 * file that is then used. A replacement waits under a temporary name until its commit renames it
 * over the final one; flushing has to come before the commit, which closes the file.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvalis::platform {
namespace {

// The name must be longer than the ending, so a file called just ".txt" does not match ".txt".
bool NameEndsWith(std::string_view name, const std::string& ending) {
  return name.size() > ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// Walks the open folder `folder` (which it closes), whose path below the walk's root is
// `relative` (empty, or ending with a separator).
void WalkFolder(int folder, const std::string& relative, const std::vector<std::string>& endings,
                const std::function<void(const std::string&, size_t)>& found) {
  // From here the listing owns the descriptor, and closedir closes it; only when fdopendir fails
  // is it still ours to close.
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return;
  }
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = item->d_type;
    // Some file systems leave the type out of the listing, so it is asked for here. Links are not
    // followed, and whatever is neither folder nor regular file becomes DT_LNK, which is skipped
    // below.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(listing), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      // Opened relative to the listed folder, and refused if the name has become a link since it
      // was listed, so the walk cannot leave the tree. One descriptor stays open per level of
      // depth.
      const int inner =
          ::openat(::dirfd(listing), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) WalkFolder(inner, relative + std::string(name) + '/', endings, found);
      continue;
    }
    if (type != DT_REG) continue;
    for (size_t i = 0; i < endings.size(); ++i) {
      // The first matching ending wins, so a file is reported once: with ".gz" before ".tar.gz",
      // "a.tar.gz" gives index 0.
      if (!NameEndsWith(name, endings[i])) continue;
      found(relative + std::string(name), i);
      break;
    }
  }
  ::closedir(listing);
}

}  // namespace

int LastErrorCode() { return errno; }

std::string ErrorDescription(int code) {
  char text[256];
  // The GNU form returns the text, which may or may not be the buffer.
  return ::strerror_r(code, text, sizeof text);
}

// Follows links, so a dangling link does not exist; anything but a folder counts, devices and
// FIFOs included.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the name itself: a link to a regular file gives false here but true from FileExists.
bool IsPlainFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ForEachFileEndingWith(
    const std::string& folder, const std::vector<std::string>& endings,
    const std::function<void(const std::string& relative, size_t ending)>& found) {
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root >= 0) WalkFolder(root, "", endings, found);
}

DiskSpace SpaceOf(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return {};
  // f_bavail leaves out the blocks reserved for root. Both counts are in units of f_frsize: 1000
  // blocks of 4096 are 4096000 bytes.
  return {static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize),
          static_cast<int64_t>(fs.f_blocks) * static_cast<int64_t>(fs.f_frsize)};
}

// Makes one level only, and gives false when the folder is already there (EEXIST).
bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool SetWorkingFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

bool FileHandle::IsOpen() const { return file_ >= 0; }

void FileHandle::Close() {
  if (file_ >= 0) {
    // Closing may change errno, and callers still need the reason of the failure that led here.
    const int saved = errno;
    ::close(file_);
    errno = saved;
    file_ = -1;
  }
}

// The caller owns the descriptor afterwards and Close no longer touches it.
NativeFile FileHandle::Release() {
  const int fd = file_;
  file_ = -1;
  return fd;
}

// May give fewer bytes than asked; 0 is the end of the file and -1 an error. A read interrupted by
// a signal is repeated.
int64_t FileHandle::Read(void* data, int64_t size) {
  for (;;) {
    const ssize_t n = ::read(file_, data, static_cast<size_t>(size));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Leaves the handle's own position where it was, unlike Read.
int64_t FileHandle::ReadAtOffset(uint64_t offset, void* data, int64_t size) {
  for (;;) {
    const ssize_t n = ::pread(file_, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t FileHandle::Size() const {
  struct stat st {};
  return ::fstat(file_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileHandle::Flush() { return ::fsync(file_) == 0; }

// The copy shares the file position with the original, so reading through one moves the other. On
// failure the result is a handle that is not open.
FileHandle FileHandle::Duplicate() const { return FileHandle(::fcntl(file_, F_DUPFD_CLOEXEC, 0)); }

// Continues after short writes. A result below `size` is how callers learn of a failure, even when
// part of the data was written.
int64_t FileHandle::Write(const void* data, int64_t size) {
  const auto* bytes = static_cast<const char*>(data);
  int64_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(file_, bytes + written, static_cast<size_t>(size - written));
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
  if (::fstat(file.Native(), &st) != 0) return FileHandle();
  if (!S_ISREG(st.st_mode)) {
    file.Close();
    // Set after the close; the handle returned below is no longer open, and this tells the caller
    // why.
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

FileHandle OpenToContinue(const std::string& path, int64_t length) {
  FileHandle file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!file.IsOpen()) return file;
  struct stat st {};
  if (::fstat(file.Native(), &st) != 0) return FileHandle();
  if (!S_ISREG(st.st_mode) || st.st_size < length) {
    // A file shorter than `length` lacks bytes the caller counts on, and ftruncate would fill the
    // gap with zeros.
    errno = EINVAL;
    return FileHandle();
  }
  // With a second hard link, cutting and writing here would change the file under its other name
  // too.
  if (st.st_nlink != 1) {
    errno = EMLINK;
    return FileHandle();
  }
  // Drops what lies beyond `length` and moves to the end, so Write continues there: a file of 1000
  // bytes with `length` 600 is cut to 600 and the next byte lands at offset 600.
  if (::ftruncate(file.Native(), length) != 0 || ::lseek(file.Native(), 0, SEEK_END) < 0) {
    return FileHandle();
  }
  return file;
}

void MakeExecutable(const std::string& path) { ::chmod(path.c_str(), 0755); }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Only starts the writing and does not wait for it, so it is no substitute for Flush.
void StartWriteBack(FileHandle& file, int64_t offset, int64_t length) {
  ::sync_file_range(file.Native(), offset, length, SYNC_FILE_RANGE_WRITE);
}

bool ReplacementFile::Flush() { return file_.Flush(); }

bool ReplacementFile::Commit() {
  // A negative mode means none was chosen: the replaced regular file's permissions carry over, and
  // if there is none the new file keeps those it was created with.
  if (mode_ < 0) {
    struct stat replaced {};
    if (::lstat(finalPath_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
      mode_ = static_cast<int>(replaced.st_mode & 07777);
    }
  }
  if (executable_) {
    struct stat created {};
    if (mode_ < 0 && ::fstat(file_.Native(), &created) == 0)
      mode_ = static_cast<int>(created.st_mode & 07777);
    // Whoever may read may also execute: 0644 becomes 0755 and 0640 becomes 0750. If the mode is
    // still -1 it stays -1, and the next step is skipped.
    mode_ |= (mode_ & 0444) >> 2;
  }
  if (mode_ >= 0) ::fchmod(file_.Native(), static_cast<mode_t>(mode_));
  file_.Close();
  // The rename swaps the files in one step, so the final name holds either the old content or the
  // new. On failure the old file stays and the temporary one is removed.
  if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporaryPath_.c_str());
    errno = saved;
    return false;
  }
  temporaryPath_.clear();
  return true;
}

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool PathIsWithin(const std::string& resolved, const std::string& resolvedRoot) {
  // RealPath gives an empty string on failure, and such a path counts as outside.
  if (resolved.empty() || resolvedRoot.empty()) return false;
  if (resolved == resolvedRoot || resolvedRoot == "/") return true;
  // The separator check keeps siblings out: "/opt/application" starts with "/opt/app", but its
  // character 8 is 'l', not '/'.
  return resolved.size() > resolvedRoot.size() &&
         resolved.compare(0, resolvedRoot.size(), resolvedRoot) == 0 &&
         resolved[resolvedRoot.size()] == '/';
}

// Writes out the whole file system that holds `path`, which must be a folder.
bool SyncFileSystem(const std::string& path) {
  const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.IsOpen() && ::syncfs(folder.Native()) == 0;
}

const bool kSyncFileSystemReachesTheDisk = true;

}  // namespace orvalis::platform
