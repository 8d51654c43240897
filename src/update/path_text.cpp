/*
 * Converts list paths between UTF-8 and UTF-16 and holds each result to a length limit, warning
 * the player in a box before cutting it.
 */
#include "update/path_text.h"

#include "platform/message_box.h"
#include "platform/text.h"

namespace orvalis::update {
namespace {

void WarnTooLong(std::u16string_view value) {
  platform::ShowMessageBox(u"Too long: \"" + std::u16string(value) + u"\"", u"Warning",
                           platform::MessageIcon::Warning);
}

}  // namespace

std::u16string Utf8ToPath(std::string_view utf8) {
  std::u16string path = platform::Utf8ToUtf16(utf8);
  if (path.size() >= kMaxPathUnits) {
    WarnTooLong(path);
    size_t keep = kMaxPathUnits;
    // A high surrogate as the last kept unit would lose its other half, so the cut moves one unit
    // back.
    if (path.size() > keep && path[keep - 1] >= 0xD800 && path[keep - 1] <= 0xDBFF) --keep;
    path.resize(keep);
  }
  return path;
}

std::string PathToUtf8(std::u16string_view path) {
  std::string utf8 = platform::Utf16ToUtf8(path);
  if (utf8.size() >= kMaxPathBytes) {
    WarnTooLong(path);
    size_t keep = kMaxPathBytes;
    // utf8[keep] is the first byte dropped; when it starts a character, nothing is split and the
    // cut stays.
    if (utf8.size() > keep) {
      // Step back to the start of the character that would be split.
      while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80) --keep;
    }
    utf8.resize(keep);
  }
  return utf8;
}

}  // namespace orvalis::update
