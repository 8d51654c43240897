/*
 * Reads the launcher's settings from their resource and writes the plain form of the same data.
 * Reading takes the stored bytes, unscrambles them with the repeating key and splits them into
 * five counted strings, which become the fields. EncodeSettingsStrings produces those strings in
 * the same order, so the two must change together. Its result is still plain and has to go through
 * Scramble before it matches what the constructor expects.
 */
#include "shell/settings.h"

#include <cctype>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shell/game_files.h"

namespace orvalis::platform {
// Must end with a zero character, since ParseKey reads up to one.
extern const char kSettingsKeyHex[];
}

namespace orvalis::shell {
namespace {

// White space is skipped, so the digits may be spread over lines. Another stray character, or a
// count other than 1024 digits, throws.
std::array<uint8_t, 512> ParseKey(const char* hex) {
  std::string digits;
  for (const char* p = hex; *p != '\0'; ++p) {
    if (std::isxdigit(static_cast<unsigned char>(*p))) {
      digits += *p;
    } else if (!std::isspace(static_cast<unsigned char>(*p))) {
      throw std::runtime_error("settings key: a character that is no hex digit");
    }
  }
  if (digits.size() != 1024) throw std::runtime_error("settings key: 512 bytes expected");
  std::array<uint8_t, 512> key{};
  for (size_t i = 0; i < key.size(); ++i) {
    // Two digits make one byte, high digit first: "3f" gives 63.
    key[i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  }
  return key;
}

// Reads the counted strings in order; nothing when one runs past the end.
std::optional<std::vector<std::u16string>> ReadCountedStrings(const std::string& bytes, int count) {
  std::vector<std::u16string> texts;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // `at` does not pass the end, so this unsigned subtraction cannot wrap.
    if (bytes.size() - at < 2) return std::nullopt;
    // Low byte first: 2C 01 is 0x012C, or 300 units. The casts keep bytes above 0x7F from turning
    // negative.
    const size_t units = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
    at += 2;
    // Compares in whole units: with 5 bytes left there is room for 2, so a count of 3 is refused
    // before a byte is read.
    if ((bytes.size() - at) / 2 < units) return std::nullopt;
    std::u16string text;
    for (size_t u = 0; u < units; ++u, at += 2) {
      text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) |
                                           static_cast<uint8_t>(bytes[at + 1]) << 8));
    }
    texts.push_back(std::move(text));
  }
  // Bytes after the last string are ignored.
  return texts;
}

}  // namespace

// Parsed on the first call and shared afterwards. If parsing throws, the next call tries again.
const std::array<uint8_t, 512>& SettingsKey() {
  static const std::array<uint8_t, 512> key = ParseKey(platform::kSettingsKeyHex);
  return key;
}

void Scramble(std::string& bytes) {
  const auto& key = SettingsKey();
  // `i & 511` is i mod 512 because 512 is a power of two: byte 513 uses key[1]. Running this twice
  // restores the input, so it must run once in each direction.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i & 511]);
}

// `trustedKeys` and `mirrors` stay empty here; LoadStartupValues fills them afterwards.
Settings::Settings(const platform::ResourceArchive& resources, int resourceId, double defaultStamp)
    : updateStamp(defaultStamp) {
  std::optional<std::string> stored = resources.Find(platform::ResourceType::RawData, resourceId);
  std::optional<std::vector<std::u16string>> texts;
  if (stored) {
    Scramble(*stored);
    texts = ReadCountedStrings(*stored, 5);
  }
  // A resource whose strings run past its end is as unusable as a missing one.
  if (!texts) {
    platform::ShowMessageBox(
        u"No settings. Please use " + platform::Utf8ToUtf16(platform::ProgramFileName("packsmith")),
        u"Error", platform::MessageIcon::Error);
    throw std::runtime_error("No resource!");
  }
  newsUrl = (*texts)[0];
  updateUrl = (*texts)[1];
  shortcutName = (*texts)[2];
  // The flags are stored as texts. Anything but exactly "0" counts as true, even an empty text.
  skipShortcut = (*texts)[3] != u"0";
  startJobFlag = (*texts)[4] != u"0";
  // The path is not part of the resource, so it starts at the default.
  gamePath = kDefaultGamePath;
}

std::string EncodeSettingsStrings(const std::u16string& news, const std::u16string& update,
                                  const std::u16string& shortcut,
                                  const std::u16string& skipShortcut,
                                  const std::u16string& startJobFlag) {
  std::string bytes;
  for (const std::u16string* text : {&news, &update, &shortcut, &skipShortcut, &startJobFlag}) {
    // The count has 16 bits: a length of 65536 would be written as 0, and the reader would take
    // the text itself for the next counts.
    if (text->size() > 0xFFFF) {
      throw std::length_error("a text of " + std::to_string(text->size()) +
                              " UTF-16 units; a setting holds at most 65535");
    }
    bytes.push_back(static_cast<char>(text->size() & 0xFF));
    bytes.push_back(static_cast<char>(text->size() >> 8));
    for (char16_t unit : *text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  }
  return bytes;
}

}  // namespace orvalis::shell
