#pragma once
// What a Windows shell link (.lnk) says, read the way the shell reads it: for the tests of the
// launcher's desktop shortcut and of the setup program's shortcuts. The caller has initialised
// COM on its thread.

#include <optional>
#include <string>

namespace orvalis::test {

struct LinkFacts {
  std::string target, workingFolder, description, iconFile;
  int iconIndex = -1;
};

// The link at `path` (UTF-8); nullopt when there is none or the shell cannot load it.
std::optional<LinkFacts> ReadShellLink(const std::string& path);

}  // namespace orvalis::test
