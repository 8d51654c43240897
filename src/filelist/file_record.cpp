#include "filelist/file_record.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/text.h"

namespace orvalis::filelist {
namespace {

int HexValue(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower >= '0' && lower <= '9') return lower - '0';
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

[[noreturn]] void ThrowInvalidHash(std::string_view text) {
  throw std::runtime_error("Invalid hash: " + std::string(text));
}

// Decodes the first 32 characters; throws when there are fewer or one is no hex digit.
void DecodeHash(Md5Digest& digest, std::string_view text) {
  if (text.size() < 32) ThrowInvalidHash(text);
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) ThrowInvalidHash(text);
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
}

// Simple case folding of one UTF-16 unit: enough to make case variants of the Latin, Greek and
// Cyrillic scripts compare equal.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return static_cast<char16_t>(c + 32);
  }
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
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
  std::memcpy(&timestamp, &timestampBits, sizeof timestamp);
}

bool ComparePaths(const File& a, const File& b) {
  // Paths of one list share long beginnings: units that are equal need no folding.
  const size_t common = std::min(a.path.size(), b.path.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t x = a.path[i];
    const char16_t y = b.path[i];
    if (x == y) continue;
    const char16_t foldedX = FoldCase(x);
    const char16_t foldedY = FoldCase(y);
    if (foldedX != foldedY) return foldedX < foldedY;
  }
  return a.path.size() < b.path.size();
}

void ParseHashText(File& record, std::string_view text) {
  if (text.size() != 32) ThrowInvalidHash(text);
  DecodeHash(record.hash, text);
}

std::string HashText(const Md5Digest& digest) { return signing::HexText(digest); }

bool IsSafeListPath(std::u16string_view path) {
  if (path.empty()) return true;
  if (path.front() == u'\\' || path.front() == u'/') return false;
  if (path.size() >= 2 && path[1] == u':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = path.size();
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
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
