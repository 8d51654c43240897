/*
 * Answers what a path names and moves files and folders into place on Linux. Failures come back as
 * false or an empty optional, with errno kept across the cleanup calls.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvalis::platform {

std::optional<FileIdentity> PlainFileIdentity(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The time is in nanoseconds: 2 s and 5 ns give 2,000,000,005.
  return FileIdentity{
      static_cast<int64_t>(info.st_size),
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
      static_cast<uint64_t>(info.st_ino)};
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result == 0;
}

const bool kFoldersSwitchByLink = true;

// Both folders must exist on one file system. The exchange is a single step, so `folder` never
// goes missing; the old content then sits at `replacement` until the rename. If that rename fails,
// a second exchange undoes the first.
bool ReplaceFolder(const std::string& folder, const std::string& replacement,
                   const std::string& keepOldAs) {
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  if (::rename(replacement.c_str(), keepOldAs.c_str()) == 0) return true;
  const int error = errno;
  ::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
  errno = error;
  return false;
}

}  // namespace orvalis::platform
