#pragma once
// What the window's command buttons do outside the window: start the game, and the addresses
// the link buttons open.

#include <string>
#include <vector>

namespace orvalis::shell {

// The address a link button opens, fixed when the launcher is built (resources/links.txt);
// empty for a button without one.
std::string LinkTarget(const std::string& button);

// What Start runs: launcher folder + `gamePath` with "\" turned into "/", without arguments. A
// Windows program (a file that begins with "MZ") is run through `wine` when wine is on PATH.
std::vector<std::string> GameCommand(const std::string& launcherFolder,
                                     const std::u16string& gamePath);

// Starts the game as a process of its own in the launcher's current folder and does not wait
// for it. Whether it started is not reported: the launcher closes either way.
void StartGame(const std::string& launcherFolder, const std::u16string& gamePath);

}  // namespace orvalis::shell
