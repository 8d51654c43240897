#include "platform/desktop_shortcut.h"

#include <stdexcept>

#include "platform/windows/system_text.h"
// After windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace orvalis::platform {
namespace {

using windows::Wide;

// COM for this thread while the object lives (the window's thread has it already; a second
// initialisation only counts up).
class ComForThisThread {
 public:
  ComForThisThread()
      : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComForThisThread() {
    if (initialised_) ::CoUninitialize();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

 private:
  bool initialised_;
};

// A COM interface pointer, released when it goes.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface** Out() { return &pointer_; }
  void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// A name that stays one file in the folder: not empty, no folder part, nothing Windows refuses
// in a file name.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

}  // namespace

std::string DesktopFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT,
                                folder))) {
    return "";
  }
  return windows::Narrow(folder);
}

std::string UserDataFolder() { return ""; }

void MakeDesktopShortcut(const DesktopShortcut& shortcut, const std::string& desktopFolder,
                         const std::string& /*dataFolder*/) {
  if (!IsPlainFileName(shortcut.name) || desktopFolder.empty()) return;
  const ComForThisThread com;
  ComPointer<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.OutVoid()))) {
    return;
  }
  const std::wstring target = Wide(shortcut.target);
  link->SetDescription(Wide(shortcut.description).c_str());
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(Wide(shortcut.workingFolder).c_str());
  if (FAILED(link->SetIconLocation(target.c_str(), 0))) throw std::logic_error("Assertion failure");
  ComPointer<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return;
  // A link that cannot be saved goes unreported: the shortcut is a convenience.
  file->Save(Wide(desktopFolder + "\\" + shortcut.name + ".lnk").c_str(), FALSE);
}

}  // namespace orvalis::platform
