#pragma once
// The program's connection to the desktop, made once before any window.

#include <string>

namespace orvalis::ui {

// Connects to the desktop's display. Empty on success; otherwise what the player is told.
std::string ConnectToDesktop();

}  // namespace orvalis::ui
