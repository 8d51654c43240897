#pragma once
// The two length-limited path conversions shared by the list reader and the transfer code.

#include <string>
#include <string_view>

namespace orvalis::update {

constexpr size_t kMaxPathUnits = 8191;  // UTF-16 units a list path may hold
constexpr size_t kMaxPathBytes = 4095;  // UTF-8 bytes a path may take in a request

// UTF-8 to UTF-16. From 8,191 units on, shows the "Too long: " warning and cuts the value to at
// most 8,191 units without splitting a surrogate pair.
std::u16string Utf8ToPath(std::string_view utf8);

// UTF-16 to UTF-8. From 4,095 bytes on, shows the "Too long: " warning and cuts the value to at
// most 4,095 bytes without splitting a character.
std::string PathToUtf8(std::u16string_view path);

}  // namespace orvalis::update
