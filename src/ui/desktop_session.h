#pragma once
// The program's connection to the desktop, made once before any window.

#include <string>

namespace orvalis::ui {

// Takes the desktop's locale from the environment, as connecting to the desktop would; called
// before any other thread starts, which the locale's change must not meet. The connection then
// leaves the locale as it is.
void AdoptDesktopLocale();

// Connects to the desktop's display. Empty on success; otherwise what the player is told.
std::string ConnectToDesktop();

}  // namespace orvalis::ui
