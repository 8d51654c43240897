#pragma once
// The top-level window both skin windows are made of: no frame, a fixed size, painted wholly by
// its owner, and told of the pointer.

#include <gtk/gtk.h>

#include <string>

namespace orvalis::ui {

// A new borderless window of width × height that reports button presses, releases and motion
// as well as `extraEvents`.
GtkWidget* NewBorderlessWindow(const std::string& title, int width, int height,
                               int extraEvents = 0);

}  // namespace orvalis::ui
