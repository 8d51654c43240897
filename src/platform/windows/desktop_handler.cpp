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
  // The longest path Windows takes, every character of it escaped.
  std::wstring uri(3 * 32768 + 16, L'\0');
  auto length = static_cast<DWORD>(uri.size());
  if (::UrlCreateFromPathW(windows::Wide(path).c_str(), uri.data(), &length, 0) != S_OK) return "";
  uri.resize(length);
  return windows::Narrow(uri);
}

}  // namespace orvalis::platform::desktop
