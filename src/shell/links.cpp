/*
 * Converts between tab-separated text and a table of addresses keyed by button name, and lays a
 * bound resource over the built-in table, so that a bound entry replaces one address and the
 * others stay.
 */
#include "shell/links.h"

#include <sstream>

namespace orvalis::platform {
extern const char kLinkTable[];
}  // namespace orvalis::platform

namespace orvalis::shell {

LinkTable ParseLinkTable(const std::string& text) {
  LinkTable table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Only the first tab splits the line, and a repeated button keeps its last address.
    table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return table;
}

std::string FormatLinkTable(const LinkTable& links) {
  std::string text;
  for (const auto& [button, address] : links) text += button + "\t" + address + "\n";
  return text;
}

const LinkTable& BuiltInLinks() {
  static const LinkTable links = ParseLinkTable(platform::kLinkTable);
  return links;
}

LinkTable LauncherLinks(const platform::ResourceArchive& archive) {
  LinkTable links = BuiltInLinks();
  if (const auto bound = archive.Find(platform::ResourceType::RawData, kLinksResourceName)) {
    // An empty bound address replaces the default too.
    for (auto& [button, address] : ParseLinkTable(*bound)) links[button] = std::move(address);
  }
  return links;
}

}  // namespace orvalis::shell
