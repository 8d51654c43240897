/*
 * Converts paths between UTF-8 and UTF-16 under a length limit, telling the handler the whole
 * value before cutting it.
 */
#include "filelist/path_text.h"

#include "platform/text.h"

namespace orvalis::filelist {
std::u16string TooLongText(std::u16string_view value) {
  return u"Too long: \"" + std::u16string(value) + u"\"";
}

std::u16string Utf8ToPath(std::string_view utf8, const TooLongHandler& onTooLong) {
  std::u16string path = platform::Utf8ToUtf16(utf8);
  // A path of exactly 8,191 units is reported too, though nothing is cut from it.
  if (path.size() >= kMaxPathUnits) {
    if (onTooLong) onTooLong(path);
    size_t keep = kMaxPathUnits;
    // A high surrogate as the last unit kept would lose its partner, so it goes as well.
    if (path.size() > keep && path[keep - 1] >= 0xD800 && path[keep - 1] <= 0xDBFF) --keep;
    path.resize(keep);
  }
  return path;
}

std::string PathToUtf8(std::u16string_view path, const TooLongHandler& onTooLong) {
  std::string utf8 = platform::Utf16ToUtf8(path);
  if (utf8.size() >= kMaxPathBytes) {
    if (onTooLong) onTooLong(path);
    size_t keep = kMaxPathBytes;
    // A three-byte character at 4094 to 4096 has a continuation byte at 4095, so `keep` becomes
    // 4094.
    if (utf8.size() > keep) {
      // Step back to the start of the character that would be split.
      while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80) --keep;
    }
    utf8.resize(keep);
  }
  return utf8;
}

}  // namespace orvalis::filelist
