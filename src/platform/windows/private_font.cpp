/*
 * Registers fonts held in memory with GDI and remembers the family name each must be requested by.
 * AddPrivateFont reads the family from the font's own name table, hands the bytes to the system
 * and then stores face and family in a map, where PrivateFontFamily looks them up. One mutex
 * guards the map, and a face enters it only after the system has accepted its font.
 */
#include "platform/private_font.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/windows/private_font_family.h"
#include "platform/windows/system_text.h"

namespace orvalis::platform {
namespace {

std::mutex gMutex;
std::map<std::string, std::string> gFamilies;

// Font files store numbers high byte first. The cast to uint8_t stops bytes from 0x80 up being
// sign-extended; the caller must have checked that at + size lies within `bytes`.
uint32_t BigEndian(std::string_view bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The font family that the name table of the TrueType or OpenType file `bytes` gives (name 1,
// in the Windows platform's UTF-16, US English first), or empty when it names none.
std::string FamilyName(std::string_view bytes) {
  if (bytes.size() < 12) return "";
  const uint32_t tables = BigEndian(bytes, 4, 2);
  for (uint32_t t = 0; t < tables && 12 + 16 * (t + 1) <= bytes.size(); ++t) {
    const size_t record = 12 + 16 * t;
    if (bytes.substr(record, 4) != "name") continue;
    const size_t table = BigEndian(bytes, record + 8, 4);
    if (table + 6 > bytes.size()) return "";
    const uint32_t count = BigEndian(bytes, table + 2, 2);
    const size_t strings = table + BigEndian(bytes, table + 4, 2);
    std::wstring found;
    for (uint32_t n = 0; n < count && table + 6 + 12 * (n + 1) <= bytes.size(); ++n) {
      const size_t name = table + 6 + 12 * n;
      const uint32_t platform = BigEndian(bytes, name, 2);
      const uint32_t language = BigEndian(bytes, name + 4, 2);
      const uint32_t id = BigEndian(bytes, name + 6, 2);
      const size_t length = BigEndian(bytes, name + 8, 2);
      const size_t offset = strings + BigEndian(bytes, name + 10, 2);
      if (platform != 3 || id != 1 || offset + length > bytes.size()) continue;
      std::wstring family;
      // An odd last byte is dropped: a length of 5 gives two UTF-16 units.
      for (size_t i = 0; i + 1 < length; i += 2) {
        family += static_cast<wchar_t>(BigEndian(bytes, offset + i, 2));
      }
      // The first non-empty Windows family is the fallback until a US English one (0x409) replaces
      // it and ends the search.
      if (found.empty() || language == 0x409) found = family;
      if (language == 0x409) break;
    }
    return windows::Narrow(found);
  }
  return "";
}

}  // namespace

bool AddPrivateFont(std::string_view bytes, const std::string& face) {
  const std::string family = FamilyName(bytes);
  if (family.empty()) return false;
  DWORD fonts = 0;
  // The bytes are copied: the font stays registered for this process until it ends.
  if (AddFontMemResourceEx(const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                           nullptr, &fonts) == nullptr ||
      fonts == 0) {
    return false;
  }
  const std::lock_guard<std::mutex> lock(gMutex);
  // Registering a face again replaces its family.
  gFamilies[face] = family;
  return true;
}

std::string PrivateFontFamily(const std::string& face) {
  const std::lock_guard<std::mutex> lock(gMutex);
  const auto found = gFamilies.find(face);
  return found != gFamilies.end() ? found->second : face;
}

}  // namespace orvalis::platform
