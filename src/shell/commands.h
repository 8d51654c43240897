#pragma once
// What the Start button does outside the window: start the game.

#include <string>
#include <vector>

namespace orvalis::shell {

// What Start runs: launcher folder + `gamePath` with "\" turned into "/", without arguments. A
// Windows program (a file that begins with "MZ") is run through `wine` when wine is on PATH.
std::vector<std::string> GameCommand(const std::string& launcherFolder,
                                     const std::u16string& gamePath);

// Starts the game as a process of its own in the launcher's current folder and does not wait
// for it. Returns 0 when it started, or the system's error code (a missing game: ENOENT).
int StartGame(const std::string& launcherFolder, const std::u16string& gamePath);

}  // namespace orvalis::shell
