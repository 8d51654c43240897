#pragma once
// One updater per installation: an advisory lock on the installation folder. The system drops
// it when the holder ends, however it ends, so a killed updater never blocks the next one.

#include <string>

#include "platform/files.h"

namespace orvalis::platform {

class FolderLock {
 public:
  // Takes the lock on `folder` without waiting. False when another holder has it
  // (LastErrorCode EWOULDBLOCK) or the folder cannot be opened. Held until this object goes.
  bool TryAcquire(const std::string& folder);
  bool Held() const { return folder_.IsOpen(); }

 private:
  FileHandle folder_;
};

}  // namespace orvalis::platform
