#include "platform/folder_lock.h"

#include <cerrno>

#include "platform/windows/system_text.h"

namespace orvalis::platform {

bool FolderLock::TryAcquire(const std::string& folder) {
  // Windows locks byte ranges of files, not folders: the lock lies on a hidden file in the
  // folder, which the system deletes when its last holder closes it (also when a holder is
  // killed), so it is there only while an update runs. Each handle holds its own lock, so two
  // jobs of one process exclude each other too.
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
  path += "orvalis-update.lock";
  FileHandle handle(::CreateFileW(windows::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr));
  if (!handle.IsOpen()) return windows::Failed();
  OVERLAPPED whole{};
  if (!::LockFileEx(handle.Native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &whole)) {
    errno = EWOULDBLOCK;
    return false;
  }
  folder_ = std::move(handle);
  return true;
}

}  // namespace orvalis::platform
