/*
 * Turns the hash text and stamp bits of a list entry into a record, and keeps the rules for
 * comparing, checking and converting its path. Sorting and lookup both rest on ComparePathTexts,
 * so a work list must be in that order before HoldsPath can search it. The record keeps the path's
 * own letter case; folding happens only inside a comparison.
 */
#include "filelist/file_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/text.h"

namespace orvalis::filelist {
namespace {

// The value of each hex digit, upper or lower case; -1 for every other byte. A table: a list
// of 100,000 entries decodes 3.2 million digits.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    values['a' + digit] = static_cast<int8_t>(10 + digit);
    values['A' + digit] = static_cast<int8_t>(10 + digit);
  }
  return values;
}();

// Where char is signed, a byte from 0x80 on would index below the table without the cast.
int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

[[noreturn]] void ThrowInvalidHash(std::string_view text) {
  throw std::runtime_error("Invalid hash: " + std::string(text));
}

// Decodes the first 32 characters; throws when there are fewer or one is no hex digit.
void DecodeHash(Md5Digest& digest, std::string_view text) {
  // Characters after the 32nd are ignored here; ParseHashText refuses them before it calls.
  if (text.size() < 32) ThrowInvalidHash(text);
  int invalid = 0;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    // -1 has every bit set, so one bad digit leaves `invalid` negative for good, while digits 0 to
    // 15 never do; one test after the loop is enough. "7f" gives 7 * 16 + 15 = 127.
    invalid |= high | low;
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  if (invalid < 0) ThrowInvalidHash(text);
}

// Simple case folding of one UTF-16 unit: enough to make case variants of the Latin, Greek and
// Cyrillic scripts compare equal.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // These capitals lie 32 below their small letters; 0xD7 is the multiplication sign and 0x3A2 is
  // unassigned, so neither is folded.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return static_cast<char16_t>(c + 32);
  }
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  // Here the even unit folds onto the odd one after it, 0x100 to 0x101; in the ranges below the
  // odd one folds, 0x139 to 0x13A.
  if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
       (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) &&
      c % 2 == 0) {
    return static_cast<char16_t>(c + 1);
  }
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) {
    return static_cast<char16_t>(c + 1);
  }
  return c;
}

}  // namespace

File::File(bool critical, bool once, std::u16string path, std::string_view hashText, int64_t size,
           uint64_t timestampBits)
    : critical(critical), once(once), path(std::move(path)), size(size) {
  DecodeHash(hash, hashText);
  static_assert(sizeof timestamp == sizeof timestampBits);
  // Copies the bit pattern, not the number: 0x3ff0000000000000 becomes 1.0.
  std::memcpy(&timestamp, &timestampBits, sizeof timestamp);
}

bool ComparePathTexts(std::u16string_view a, std::u16string_view b) {
  // Paths of one list share long beginnings: units that are equal need no folding.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = a[i];
    const char16_t y = b[i];
    if (x == y) continue;
    const char16_t foldedX = FoldCase(x);
    const char16_t foldedY = FoldCase(y);
    if (foldedX != foldedY) return foldedX < foldedY;
  }
  // A path that begins another sorts before it; equal lengths give false both ways, which is how
  // case variants count as one entry.
  return a.size() < b.size();
}

bool HoldsPath(const WorkList& entries, std::u16string_view path) {
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), path,
      [](const File& entry, std::u16string_view p) { return ComparePathTexts(entry.path, p); });
  // lower_bound stops at the first entry not before `path`; it is a match only when `path` is not
  // before it either.
  return at != entries.end() && !ComparePathTexts(path, at->path);
}

bool ComparePaths(const File& a, const File& b) { return ComparePathTexts(a.path, b.path); }

void ParseHashText(File& record, std::string_view text) {
  if (text.size() != 32) ThrowInvalidHash(text);
  DecodeHash(record.hash, text);
}

std::string HashText(const Md5Digest& digest) { return signing::HexText(digest); }

bool IsSafeListPath(std::u16string_view path) {
  // The empty record that ParseFileList keeps when no launcher fits this system has to pass.
  if (path.empty()) return true;
  if (path.front() == u'\\' || path.front() == u'/') return false;
  if (path.size() >= 2 && path[1] == u':') return false;
  // No component may be "..": one that begins at the start or after a separator.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    // In "a\.." the dots at index 2 follow a separator and end the text, so the path is refused;
    // "a..b" passes.
    if (path[i] != u'.' || path[i + 1] != u'.') continue;
    const bool starts = i == 0 || path[i - 1] == u'\\' || path[i - 1] == u'/';
    const bool ends = i + 2 == path.size() || path[i + 2] == u'\\' || path[i + 2] == u'/';
    if (starts && ends) return false;
  }
  return true;
}

std::u16string FolderPart(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, slash + 1));
}

std::string LocalPath(std::u16string_view path) {
  std::string local = platform::Utf16ToUtf8(path);
  // Replacing after the conversion cannot split a character: in UTF-8 no byte of a longer one
  // equals "\".
  std::replace(local.begin(), local.end(), '\\', platform::kFolderSeparator);
  return local;
}

std::u16string ShownPath(std::u16string_view path) {
  std::u16string shown(path);
  std::replace(shown.begin(), shown.end(), u'\\',
               static_cast<char16_t>(platform::kFolderSeparator));
  return shown;
}

}  // namespace orvalis::filelist
