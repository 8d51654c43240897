#pragma once
// Two windows that move as one: a drag started on either follows the pointer with explicit
// moves of both (a window manager's own move would leave the partner behind until the end).

#include <gtk/gtk.h>

namespace orvalis::ui {

class WindowDrag {
 public:
  // The windows that move together; either may start a drag.
  void Bind(GtkWindow* first, GtkWindow* second);
  // A press at root point (rootX, rootY) starts a drag of both windows.
  void Begin(double rootX, double rootY);
  // The pointer is at (rootX, rootY): while a drag is under way both windows follow it.
  void Follow(double rootX, double rootY);
  void End() { dragging_ = false; }
  bool Dragging() const { return dragging_; }

 private:
  GtkWindow* windows_[2] = {nullptr, nullptr};
  bool dragging_ = false;
  int startX_ = 0, startY_ = 0;  // where the first window was when the drag began
  double pressX_ = 0, pressY_ = 0;
};

}  // namespace orvalis::ui
