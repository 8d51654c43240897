// The parts of process.h that every system shares; the system's own calls are in
// linux/process.cpp and windows/process.cpp.
#include "platform/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/main_thread.h"

namespace orvalis::platform {
namespace {

std::mutex gMutex;
std::string gLauncherFolder;
std::atomic<bool> gTerminateRequested{false};

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == kFolderSeparator);
}

}  // namespace

std::string LauncherFolder() {
  std::lock_guard lock(gMutex);
  // Empty means not set yet: the first call works the folder out and later calls reuse it.
  if (gLauncherFolder.empty()) {
    gLauncherFolder = Utf8Path(FsPath(ExecutablePath()).parent_path());
    gLauncherFolder += kFolderSeparator;
  }
  return gLauncherFolder;
}

void SetLauncherFolder(const std::string& folder) {
  std::lock_guard lock(gMutex);
  gLauncherFolder = folder;
  // "/opt/app" gains a separator and "/opt/app/" stays as it is, so callers can append a file name
  // directly.
  if (!EndsWithSeparator(gLauncherFolder)) gLauncherFolder += kFolderSeparator;
}

void ExitProcess(int code) {
  // _Exit flushes no streams and runs no destructors or atexit handlers, so buffered output would
  // be lost without this.
  std::fflush(nullptr);
  std::_Exit(code);
}

void FatalInternalError(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

void RequestTerminate() {
  // The flag is set before the wake, so that a condition evaluated because of the wake already
  // sees it.
  gTerminateRequested = true;
  WakeMainThread();
}

bool TerminateRequested() { return gTerminateRequested; }

}  // namespace orvalis::platform
