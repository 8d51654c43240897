#pragma once
// What the Windows files of the platform layer share: UTF-16 texts for the W calls, and the
// system's error codes told as errno values.

#include <windows.h>

#include <string>
#include <string_view>

namespace orvalis::platform::windows {

// The UTF-16 text of a UTF-8 path or text, as the W calls take it.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The errno value that stands for the system's error `code`.
int ErrnoOf(DWORD code);
// Sets errno from GetLastError; returns false, for the callers' "return Failed();".
bool Failed();

}  // namespace orvalis::platform::windows
