#pragma once
// A borderless top-level window that is one picture with per-pixel alpha: where the picture is
// transparent the desktop shows through and the pointer passes through. On a composited screen
// the alpha is blended; on a bare one the window is cut to the pixels at least half opaque, and
// those are drawn opaque. The window follows a compositor that starts or stops.

#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "ui/gtk/window_drag.h"

namespace orvalis::ui {

inline constexpr uint8_t kHalfOpaque = 128;

// The pixels of an ARGB32 surface whose alpha is at least `minimumAlpha`.
cairo_region_t* OpaqueRegion(cairo_surface_t* image, uint8_t minimumAlpha);

class LayeredWindow {
 public:
  // A window of `width` × `height`, without its picture yet.
  LayeredWindow(const std::string& title, int width, int height);
  ~LayeredWindow();
  LayeredWindow(const LayeredWindow&) = delete;
  LayeredWindow& operator=(const LayeredWindow&) = delete;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  // The picture (a premultiplied ARGB32 surface of the window's size; a reference is kept).
  // Before Show.
  void SetImage(cairo_surface_t* image);
  // Shows the window with its shape applied.
  void Show();
  // A press anywhere on the picture drags the windows of `drag` (not owned).
  void DragWith(WindowDrag* drag) { drag_ = drag; }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  void ApplyShape();

  GtkWidget* window_;
  cairo_surface_t* image_ = nullptr;
  WindowDrag* drag_ = nullptr;
};

}  // namespace orvalis::ui
