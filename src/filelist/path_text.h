#pragma once
// The two length-limited path conversions shared by the list reader and the transfer code.

#include <functional>
#include <string>
#include <string_view>

namespace orvalis::filelist {

constexpr size_t kMaxPathUnits = 8191;  // UTF-16 units a list path may hold
constexpr size_t kMaxPathBytes = 4095;  // UTF-8 bytes a path may take in a request

// Told about a value that a conversion had to cut, with the whole value; the caller decides how
// the user hears of it (the engine shows the "Too long: " warning).
using TooLongHandler = std::function<void(std::u16string_view value)>;

// The warning's text for a value that was cut: Too long: "<value>".
std::u16string TooLongText(std::u16string_view value);

// UTF-8 to UTF-16. From 8,191 units on, tells `onTooLong` and cuts the value to at most 8,191
// units without splitting a surrogate pair.
std::u16string Utf8ToPath(std::string_view utf8, const TooLongHandler& onTooLong);

// UTF-16 to UTF-8. From 4,095 bytes on, tells `onTooLong` and cuts the value to at most 4,095
// bytes without splitting a character.
std::string PathToUtf8(std::u16string_view path, const TooLongHandler& onTooLong);

}  // namespace orvalis::filelist
