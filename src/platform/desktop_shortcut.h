#pragma once
// The launcher's shortcut on the user's desktop: a desktop entry on Linux, a shell link (.lnk)
// on Windows.

#include <optional>
#include <string>

namespace orvalis::platform {

struct DesktopShortcut {
  std::string target;         // the program it starts
  std::string name;           // its file name without the extension, as the player sees it
  std::string workingFolder;  // where the program starts
  std::string description;
  // The picture (PNG) of a desktop whose shortcuts name an icon file (Linux); a Windows link
  // shows the target's first icon.
  std::optional<std::string> icon;
};

// The user's desktop folder.
std::string DesktopFolder();
// The user's own data folder where a desktop keeps the programs' menu entries and icons (Linux:
// $XDG_DATA_HOME, or ~/.local/share); empty where a shortcut needs none of it.
std::string UserDataFolder();

// Makes or replaces the shortcut in `desktopFolder`; on Linux the same entry goes into the
// desktop's menu (`dataFolder`/applications), as every desktop program's does, and its icon, if
// any, into `dataFolder`/icons. A shortcut this launcher made earlier under another name goes,
// from the desktop and from the menu, where the desktop can tell it (Linux). Nothing is made for an
// empty name or one that is not a plain file name (it comes from the launcher's settings and names
// a file in the folder, nothing outside it). A failed write is not reported. Throws
// std::logic_error("Assertion failure") when Windows refuses the link's icon location; the link is
// then not saved.
void MakeDesktopShortcut(const DesktopShortcut& shortcut, const std::string& desktopFolder,
                         const std::string& dataFolder);

}  // namespace orvalis::platform
