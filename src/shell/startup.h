#pragma once
// What the launcher knows when it starts: the settings resource and the stored stamp, the
// player's choices in system/custom.dat, and the desktop shortcut.

#include <string>

#include "platform/resources.h"
#include "shell/game_files.h"
#include "shell/settings.h"

namespace orvalis::shell {

// The process-wide values, filled by LoadStartupValues; alive until the process ends.
extern Settings AppSettings;

// The program's icon (a PNG file): the desktop shortcut's and the window's.
inline constexpr int kIconResourceId = 1;

// Fills AppSettings from raw data 64832 of `resources` and the stamp file
// `launcherFolder`/system/data.dat (missing: stamp 0; shorter than 8 bytes: the rest zero;
// longer: its first 8 bytes). Errors leave as exceptions: "No resource!" after its box, or the
// stamp file's open error. Returns true.
bool LoadStartupValues(const platform::ResourceArchive& resources,
                       const std::string& launcherFolder);

struct Choices {
  std::u16string gamePath = kDefaultGamePath;
  int languageBase = 0;
};

// Reads `launcherFolder`/system/custom.dat: exactly two lines, the game path and the language
// base in decimal. Anything else (missing, unreadable, another number of lines, a second line
// that is no integer) gives game path "system\L2.exe" and leaves the base as `current` had it.
// A byte-order mark selects UTF-8 or UTF-16; without one the file is read as UTF-8; lines end
// at CR LF, LF or CR.
Choices LoadChoices(const std::string& launcherFolder, const Choices& current);

// Writes system/custom.dat: the two lines in UTF-8, each ended by CR LF. Throws
// std::runtime_error naming the file when it cannot be written.
void SaveChoices(const std::string& launcherFolder, const Choices& choices);

// Makes or replaces the desktop shortcut named linkName (platform/desktop_shortcut.h): it runs
// `target` in `workingFolder`, with `description` and the launcher's icon (the icon resource).
// An empty linkName makes nothing; a failed write is not reported.
void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description);
// The same with the icon taken from `resources` and the folders given: used by the launcher
// through CreateDesktopIcon and by tests.
void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description,
                       const platform::ResourceArchive& resources, const std::string& desktopFolder,
                       const std::string& dataFolder);

}  // namespace orvalis::shell
