#pragma once
// The text of a Linux desktop entry, which the desktop shortcut is there.

#include <string>

namespace orvalis::platform {

// `argument` as one argument of a desktop entry's Exec key (quoted and escaped as the desktop
// entry rules require).
std::string DesktopExecArgument(const std::string& argument);

}  // namespace orvalis::platform
