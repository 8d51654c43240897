/*
 * Loads a link file through the shell's own COM object and copies its fields into narrow strings.
 * Failing to create the object or load the file gives nullopt, while a field whose query fails is
 * simply not filled in.
 */
#include "shell_link_reader.h"

#include "platform/windows/system_text.h"
// After windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace orvalis::test {

std::optional<LinkFacts> ReadShellLink(const std::string& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  std::optional<LinkFacts> facts;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(platform::windows::Wide(path).c_str(), STGM_READ))) {
    facts.emplace();
    wchar_t text[MAX_PATH + 1] = {};
    // The target as the shell resolves the link's item list (what a double-click starts).
    LPITEMIDLIST items = nullptr;
    // An item list that names no file system path leaves the target empty.
    if (SUCCEEDED(link->GetIDList(&items)) && ::SHGetPathFromIDListW(items, text)) {
      facts->target = platform::windows::Narrow(text);
    }
    ::CoTaskMemFree(items);
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) {
      facts->workingFolder = platform::windows::Narrow(text);
    }
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) {
      facts->description = platform::windows::Narrow(text);
    }
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &facts->iconIndex))) {
      facts->iconFile = platform::windows::Narrow(text);
    }
  }
  // `file` is null when the interface was refused, but a failed Load still leaves a reference to
  // give back.
  if (file != nullptr) file->Release();
  link->Release();
  return facts;
}

}  // namespace orvalis::test
