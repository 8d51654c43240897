// What the setup program's test reads back on Windows (run under Wine beside the setup): a shell
// link as the shell reads it, the values of an uninstall key of the current user, a known folder.
// Prints UTF-8, one fact a line; exit code 1 when the link, key or folder is not there.
//
//   installation_facts link PATH            target, working folder, icon file, icon index
//   installation_facts uninstall-key NAME   name=value for each value (a number in decimal)
//   installation_facts folder desktop|programs|local-app-data

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/system_text.h"
#include "shell_link_reader.h"

namespace {

using orvalis::platform::windows::Narrow;

void Print(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int PrintLink(const std::wstring& path) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const auto facts = orvalis::test::ReadShellLink(Narrow(path));
  if (!facts) return 1;
  Print(facts->target);
  Print(facts->workingFolder);
  Print(facts->iconFile);
  Print(std::to_string(facts->iconIndex));
  return 0;
}

int PrintUninstallKey(const std::wstring& name) {
  const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 1;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    DWORD nameLength = 256, type = 0;
    BYTE data[4096];
    DWORD dataSize = sizeof data;
    if (::RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string value;
    if (type == REG_DWORD) {
      value = std::to_string(*reinterpret_cast<const DWORD*>(data));
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      value = Narrow(
          std::wstring(reinterpret_cast<const wchar_t*>(data), dataSize / sizeof(wchar_t)).c_str());
    } else {
      value = "(type " + std::to_string(type) + ")";
    }
    Print(Narrow(valueName) + "=" + value);
  }
  ::RegCloseKey(key);
  return 0;
}

int PrintFolder(const std::wstring& which) {
  const KNOWNFOLDERID* id = which == L"desktop"          ? &FOLDERID_Desktop
                            : which == L"programs"       ? &FOLDERID_Programs
                            : which == L"local-app-data" ? &FOLDERID_LocalAppData
                                                         : nullptr;
  wchar_t* folder = nullptr;
  if (id == nullptr || FAILED(::SHGetKnownFolderPath(*id, 0, nullptr, &folder))) return 1;
  Print(Narrow(folder));
  ::CoTaskMemFree(folder);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const std::vector<std::wstring> args(arguments, arguments + count);
  ::LocalFree(arguments);
  if (args.size() != 3) {
    std::fputs("usage: installation_facts link PATH | uninstall-key NAME | folder WHICH\n", stderr);
    return 2;
  }
  if (args[1] == L"link") return PrintLink(args[2]);
  if (args[1] == L"uninstall-key") return PrintUninstallKey(args[2]);
  if (args[1] == L"folder") return PrintFolder(args[2]);
  std::fputs("installation_facts: no such question\n", stderr);
  return 2;
}
