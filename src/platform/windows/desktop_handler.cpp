#include "platform/desktop_handler.h"

#include "platform/windows/system_text.h"
// After windows.h.
#include <shellapi.h>
#include <shlwapi.h>

namespace orvalis::platform::desktop {

bool Open(const std::string& uri) {
  // ShellExecute answers with a number above 32 when a program took the address.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", windows::Wide(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

std::string FileUri(const std::string& path) {
  wchar_t uri[INTERNET_MAX_URL_LENGTH];
  DWORD length = INTERNET_MAX_URL_LENGTH;
  if (::UrlCreateFromPathW(windows::Wide(path).c_str(), uri, &length, 0) != S_OK) return "";
  return windows::Narrow(std::wstring(uri, length));
}

}  // namespace orvalis::platform::desktop
