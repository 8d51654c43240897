/*
 * Moves two bound windows together, from positions reckoned against the start of the drag.
 */
#include "ui/gtk/window_drag.h"

#include <cmath>

namespace orvalis::ui {

void WindowDrag::Bind(GtkWindow* first, GtkWindow* second) {
  windows_[0] = first;
  windows_[1] = second;
}

void WindowDrag::Begin(double rootX, double rootY) {
  if (windows_[0] == nullptr) return;
  gtk_window_get_position(windows_[0], &startX_, &startY_);
  pressX_ = rootX;
  pressY_ = rootY;
  dragging_ = true;
}

void WindowDrag::Follow(double rootX, double rootY) {
  if (!dragging_) return;
  // Measured from the press, so rounding never accumulates: start 100, press at 250.4 and pointer
  // at 263.0 give 100 + 13 = 113.
  const int x = startX_ + static_cast<int>(std::lround(rootX - pressX_));
  const int y = startY_ + static_cast<int>(std::lround(rootY - pressY_));
  // Both windows share one top-left corner; the second stays above the first.
  for (GtkWindow* window : windows_) {
    if (window != nullptr) gtk_window_move(window, x, y);
  }
}

}  // namespace orvalis::ui
