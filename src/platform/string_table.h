#pragma once
// The program's string table: texts by integer identifier, as the launcher carries them. The
// source is resources/strings.txt, one "id<TAB>text" line per entry, where "\n" stands for a
// line feed and "\\" for a backslash; empty lines and lines starting with "#" are skipped.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

using StringTable = std::map<int, std::u16string>;

// Throws std::runtime_error naming the line when the source is malformed.
StringTable ParseStringTable(std::string_view source);

// The table this build carries.
const StringTable& BuiltInStringTable();

// The text of `id`, or nothing when the table has no such entry.
std::optional<std::u16string> LoadTableString(const StringTable& table, int id);

// The block of texts starting at `base`: base, base + 1, ... up to the first empty or missing
// identifier.
std::vector<std::u16string> LoadTextBlock(const StringTable& table, int base);

}  // namespace orvalis::platform
