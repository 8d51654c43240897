/*
 * Converts between UTF-8 and UTF-16 without ever failing: input that is not well-formed comes out
 * as replacement characters. Code points are the middle step, with DecodeOne reading them from
 * UTF-8 and AppendUtf8 writing them back. ASCII takes a shorter way in both directions.
 */
#include "platform/text.h"

namespace orvalis::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed sequence starting at s[i] and its code point; 0 when malformed.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // The lead byte gives the length and the top bits of the code point. `min` is the smallest
    // value that needs this length: C0 AF would decode to 0x2F, below 0x80, and is refused as an
    // overlong form.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is malformed.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates are no characters of their own in UTF-8, and UTF-16 cannot express anything above
  // 0x10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // No UTF-8 sequence gives more UTF-16 units than it has bytes (four bytes give two units, a
  // malformed byte one), so the text is written into room made once.
  std::u16string out(utf8.size(), u'\0');
  size_t written = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out[written++] = byte;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = DecodeOne(utf8, i, cp);
    if (len == 0) {
      out[written++] = static_cast<char16_t>(kReplacement);
      // Only one byte is passed over, so that decoding picks up again at the next one: E2 82 41
      // gives two replacement characters and then "A".
      ++i;
    } else if (cp < 0x10000) {
      out[written++] = static_cast<char16_t>(cp);
      i += len;
    } else {
      // Splits the 20 bits left after the subtraction into a surrogate pair: 0x1F600 becomes
      // 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      i += len;
    }
  }
  out.resize(written);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    // A run of ASCII, most of any path, goes across unit for unit.
    size_t ascii = i;
    while (ascii < utf16.size() && utf16[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      out.append(utf16.begin() + static_cast<std::ptrdiff_t>(i),
                 utf16.begin() + static_cast<std::ptrdiff_t>(ascii));
      // Stops at the run's last unit because the loop's own step moves on to the one after it.
      i = ascii - 1;
      continue;
    }
    char32_t cp = utf16[i];
    // A high surrogate counts only with a low one right behind it. Otherwise it alone is replaced,
    // and the next unit is handled in its own turn.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Each byte becomes one unit with no decoding, so text beyond ASCII has to go through Utf8ToUtf16.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Letters outside ASCII have to match byte for byte.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace orvalis::platform
