#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace orvalis::platform {

bool FolderLock::TryAcquire(const std::string& folder) {
  // A lock on the folder itself needs no file of its own in the installation. Each open
  // description holds its own lock, so two jobs of one process exclude each other too.
  FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.IsOpen() || ::flock(handle.Native(), LOCK_EX | LOCK_NB) != 0) return false;
  folder_ = std::move(handle);
  return true;
}

}  // namespace orvalis::platform
