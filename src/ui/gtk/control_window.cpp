/*
 * Keeps canvas, window shape and screen in step with the controls while redoing only what changed.
 * An invalidated control yields a rectangle from the host; Refresh repaints that part of the
 * canvas, updates the shape from it and queues the same part for drawing. Show does this once for
 * the whole window. Pointer events go to a running drag first and otherwise to the host.
 */
#include "ui/gtk/control_window.h"

#include "ui/gtk/borderless_window.h"
#include "ui/surface.h"

namespace orvalis::ui {
namespace {

// GDK numbers the buttons 1 left, 2 middle, 3 right; other numbers, such as 8, also come out as
// Left.
MouseButton ButtonOf(guint number) {
  return number == 3 ? MouseButton::Right : number == 2 ? MouseButton::Middle : MouseButton::Left;
}

}  // namespace

ControlWindow::ControlWindow(const std::string& title, int width, int height)
    : window_(NewBorderlessWindow(title, width, height, GDK_LEAVE_NOTIFY_MASK)),
      canvas_(NewImageSurface(CAIRO_FORMAT_RGB24, width, height)),
      width_(width),
      height_(height) {
  children_ = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window_), children_);
  // Show calls gtk_widget_show on the window alone, which does not show its children, so the
  // layout is made visible here.
  gtk_widget_show(children_);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "leave-notify-event", G_CALLBACK(OnLeave), this);
}

ControlWindow::~ControlWindow() {
  gtk_widget_destroy(window_);
  cairo_surface_destroy(canvas_);
}

void ControlWindow::Add(TGraphicControl* control) {
  host_.Add(control);
  // The handler captures this window, so the control must not be invalidated once the window is
  // gone.
  control->OnInvalidate = [this, control] {
    const cairo_rectangle_int_t area = host_.AreaToRepaint(control, width_, height_);
    if (area.width > 0 && area.height > 0) Refresh(area);
  };
}

void ControlWindow::SetRegion(cairo_region_t* region) {
  shape_.SetRegion(region);
  // Before realization the region is only stored; Show applies it with the first shape.
  if (gtk_widget_get_realized(window_)) UpdateShape(Whole());
}

void ControlWindow::Show() {
  // UpdateShape sends only a changed shape, and ApplyShape drops it on an unrealized window, so
  // realizing has to come before both.
  gtk_widget_realize(window_);
  host_.PaintKeyed(canvas_, Whole());
  UpdateShape(Whole());
  gtk_widget_show(window_);
}

void ControlWindow::Refresh(const cairo_rectangle_int_t& area) {
  // Before the window is shown nothing is on screen: Show paints everything.
  if (!gtk_widget_get_realized(window_)) return;
  // The canvas is painted before the shape is updated, since the shape is computed from its new
  // pixels.
  host_.PaintKeyed(canvas_, area);
  UpdateShape(area);
  gtk_widget_queue_draw_area(window_, area.x, area.y, area.width, area.height);
}

void ControlWindow::UpdateShape(const cairo_rectangle_int_t& area) {
  if (shape_.Update(canvas_, area)) ApplyShape();
}

void ControlWindow::ApplyShape() {
  if (!gtk_widget_get_realized(window_)) return;
  gtk_widget_shape_combine_region(window_, shape_.Shape());
  // The same region limits input, so clicks on cut-out pixels go to whatever lies beneath the
  // window.
  gtk_widget_input_shape_combine_region(window_, shape_.Shape());
}

gboolean ControlWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* window = static_cast<ControlWindow*>(self);
  cairo_set_source_surface(cr, window->canvas_, 0, 0);
  cairo_paint(cr);
  // The window's own drawing goes on with its children, above the controls.
  return FALSE;
}

gboolean ControlWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& window = *static_cast<ControlWindow*>(self);
  const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  WindowDrag* drag = window.drag_;
  if (drag != nullptr && event->button == 1) {
    if (event->type == GDK_BUTTON_PRESS && window.dragAt_ && window.dragAt_(x, y)) {
      drag->Begin(event->x_root, event->y_root);
      return TRUE;
    }
    if (event->type == GDK_BUTTON_RELEASE && drag->Dragging()) {
      drag->End();
      return TRUE;
    }
  }
  // GDK reports a double click as an extra GDK_2BUTTON_PRESS event; it matches neither test, so
  // the host sees just the plain presses and releases.
  if (event->type == GDK_BUTTON_PRESS) window.host_.PointerDown(ButtonOf(event->button), x, y);
  if (event->type == GDK_BUTTON_RELEASE) window.host_.PointerUp(ButtonOf(event->button), x, y);
  return TRUE;
}

gboolean ControlWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto& window = *static_cast<ControlWindow*>(self);
  // While dragging, the controls get no motion, so none of them reacts to the pointer until the
  // button is released.
  if (window.drag_ != nullptr && window.drag_->Dragging()) {
    window.drag_->Follow(event->x_root, event->y_root);
    return TRUE;
  }
  window.host_.PointerMove(static_cast<int>(event->x), static_cast<int>(event->y));
  return TRUE;
}

gboolean ControlWindow::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  // Into a child of the window is not out of it.
  if (event->detail == GDK_NOTIFY_INFERIOR) return TRUE;
  static_cast<ControlWindow*>(self)->host_.PointerLeave();
  return TRUE;
}

}  // namespace orvalis::ui
