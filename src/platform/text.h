#pragma once
// Conversions between the wide texts of the program (UTF-16) and the 8-bit texts of the
// outside world (UTF-8: file names, the terminal, libcurl).

#include <string>
#include <string_view>

namespace orvalis::platform {

// Decodes UTF-8; a malformed sequence becomes U+FFFD, one per bad byte.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Widens plain ASCII text (literals of the program itself).
std::u16string Widen(std::string_view ascii);

// `c` with an ASCII capital made small; every other byte as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// True when `a` and `b` differ at most in the case of ASCII letters.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace orvalis::platform
