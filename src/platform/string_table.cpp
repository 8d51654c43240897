/*
 * Turns the source text into an ordered map and answers lookups from it. Lines are cut off the
 * front of the source one at a time, checked, unescaped and converted to UTF-16 before they are
 * stored. One bad line throws, so a caller never gets half a table. The built-in table is parsed
 * on first use and kept for the rest of the process.
 */
#include "platform/string_table.h"

#include <charconv>
#include <stdexcept>

#include "platform/text.h"

namespace orvalis::platform {

extern const char kBuiltInStringTable[];

namespace {

std::string Unescape(std::string_view text, size_t lineNumber) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
    } else {
      throw std::runtime_error("string table line " + std::to_string(lineNumber) +
                               ": unknown escape after \"\\\"");
    }
    // Steps onto the escape's second character; the loop's own step then passes it. A doubled
    // backslash followed by "n" therefore gives a backslash and an "n", not a line feed.
    ++i;
  }
  return out;
}

}  // namespace

StringTable ParseStringTable(std::string_view source) {
  StringTable table;
  size_t lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    // The last line may lack a line feed; the whole remainder then goes, which ends the loop.
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const size_t tab = line.find('\t');
    int id = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), id);
    // The number has to end exactly at the first tab. "12<TAB>Hi" passes with id 12; "12 <TAB>Hi",
    // "<TAB>Hi" and a number too large for an int are refused.
    if (tab == std::string_view::npos || error != std::errc() || rest != line.data() + tab) {
      throw std::runtime_error("string table line " + std::to_string(lineNumber) +
                               ": expected a number, a tab and the text");
    }
    if (!table.emplace(id, Utf8ToUtf16(Unescape(line.substr(tab + 1), lineNumber))).second) {
      throw std::runtime_error("string table line " + std::to_string(lineNumber) + ": identifier " +
                               std::to_string(id) + " given twice");
    }
  }
  return table;
}

const StringTable& BuiltInStringTable() {
  static const StringTable table = ParseStringTable(kBuiltInStringTable);
  return table;
}

std::optional<std::u16string> LoadTableString(const StringTable& table, int id) {
  const auto found = table.find(id);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::vector<std::u16string> LoadTextBlock(const StringTable& table, int base) {
  std::vector<std::u16string> block;
  // The first gap ends the block: with 100, 101 and 103 in the table, base 100 gives two texts.
  for (int id = base;; ++id) {
    const auto text = LoadTableString(table, id);
    if (!text || text->empty()) break;
    block.push_back(*text);
  }
  return block;
}

}  // namespace orvalis::platform
