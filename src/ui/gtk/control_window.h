#pragma once
// A borderless window that shows graphic controls: it paints them through a control host, hands
// them the pointer, is cut to a region, and lets whatever lies beneath show through its pure
// white pixels (a colour key; the screen has none of its own, so the white pixels are cut out
// of the window's shape after every paint). A control that changes is painted again within its
// own rectangle only, and the window's shape is sent again only when it changed.

#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "ui/control_host.h"
#include "ui/gtk/window_drag.h"
#include "ui/keyed_shape.h"

namespace orvalis::ui {

class ControlWindow {
 public:
  ControlWindow(const std::string& title, int width, int height);
  ~ControlWindow();
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  // Where child widgets of the window go, at fixed places above the controls. A child that
  // lies (partly) outside the window does not make the window larger.
  GtkLayout* Container() const { return GTK_LAYOUT(children_); }
  ControlHost& Host() { return host_; }
  // Adds a control (not owned) on top of the others; its repaints reach the window.
  void Add(TGraphicControl* control);
  // The window's region: only these pixels belong to it. Takes a reference.
  void SetRegion(cairo_region_t* region);
  void Show();
  // A left press at a window point where `dragAt` answers true drags the windows of `drag`
  // (not owned) instead of reaching a control.
  void DragWith(WindowDrag* drag, std::function<bool(int x, int y)> dragAt) {
    drag_ = drag;
    dragAt_ = std::move(dragAt);
  }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self);
  // Paints `area` of the canvas again and brings the shape and the screen up to date with it.
  void Refresh(const cairo_rectangle_int_t& area);
  void UpdateShape(const cairo_rectangle_int_t& area);
  void ApplyShape();
  cairo_rectangle_int_t Whole() const { return {0, 0, width_, height_}; }

  GtkWidget* window_;
  GtkWidget* children_;
  ControlHost host_;
  cairo_surface_t* canvas_;
  KeyedShape shape_;  // what the window shows, as last sent
  int width_, height_;
  WindowDrag* drag_ = nullptr;
  std::function<bool(int x, int y)> dragAt_;
};

}  // namespace orvalis::ui
