/*
 * Paints graphic controls into an off-screen canvas and shows it in a borderless window cut to
 * what they painted. Show and each control's OnInvalidate follow the same path: render all
 * controls, derive the shape from the canvas pixels, hand it to GTK. The draw handler then only
 * copies the canvas. A running drag takes motion and the left release; otherwise the pointer
 * reaches the controls through the host.
 */
#include "ui/control_window.h"

#include "ui/borderless_window.h"
#include "ui/pixel_region.h"

namespace orvalis::ui {
namespace {

MouseButton ButtonOf(guint number) {
  return number == 3 ? MouseButton::Right : number == 2 ? MouseButton::Middle : MouseButton::Left;
}

}  // namespace

ControlWindow::ControlWindow(const std::string& title, int width, int height)
    : window_(NewBorderlessWindow(title, width, height, GDK_LEAVE_NOTIFY_MASK)),
      canvas_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      width_(width),
      height_(height) {
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "leave-notify-event", G_CALLBACK(OnLeave), this);
}

ControlWindow::~ControlWindow() {
  // The window goes first: destroying it drops the signal handlers, so no draw can reach the
  // canvas after it is freed.
  gtk_widget_destroy(window_);
  cairo_surface_destroy(canvas_);
  if (region_ != nullptr) cairo_region_destroy(region_);
}

void ControlWindow::Add(TGraphicControl* control) {
  host_.Add(control);
  control->OnInvalidate = [this] {
    Render();
    ApplyShape();
    gtk_widget_queue_draw(window_);
  };
}

void ControlWindow::SetRegion(cairo_region_t* region) {
  if (region_ != nullptr) cairo_region_destroy(region_);
  region_ = cairo_region_reference(region);
  if (gtk_widget_get_realized(window_)) ApplyShape();
}

void ControlWindow::Show() {
  // Realizing comes first because ApplyShape does nothing without it, and showing comes last so
  // that the window never appears uncut.
  gtk_widget_realize(window_);
  Render();
  ApplyShape();
  gtk_widget_show(window_);
}

void ControlWindow::Render() {
  cairo_t* cr = cairo_create(canvas_);
  // White where no control paints: keyed out like every other pure white pixel.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  host_.Paint(cr);
  cairo_destroy(cr);
  // VisibleShape reads the pixels directly, so pending drawing has to be in memory by then.
  cairo_surface_flush(canvas_);
}

cairo_region_t* ControlWindow::VisibleShape() {
  const int stride = cairo_image_surface_get_stride(canvas_);
  const unsigned char* data = cairo_image_surface_get_data(canvas_);
  cairo_region_t* shape = RegionOfPixels(width_, height_, [&](int x, int y) {
    // The stride counts bytes, so the row offset is added before the cast: with a stride of 400,
    // row 3 starts at byte 1200.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    // The top byte of an RGB24 pixel is unused and masked off: 0xFFFFFF is cut out, 0xFEFFFF
    // stays.
    return (row[x] & 0xFFFFFF) != 0xFFFFFF;
  });
  if (region_ != nullptr) cairo_region_intersect(shape, region_);
  return shape;
}

void ControlWindow::ApplyShape() {
  if (!gtk_widget_get_realized(window_)) return;
  cairo_region_t* shape = VisibleShape();
  gtk_widget_shape_combine_region(window_, shape);
  gtk_widget_input_shape_combine_region(window_, shape);
  cairo_region_destroy(shape);
}

gboolean ControlWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* window = static_cast<ControlWindow*>(self);
  cairo_set_source_surface(cr, window->canvas_, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean ControlWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& window = *static_cast<ControlWindow*>(self);
  const int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  WindowDrag* drag = window.drag_;
  if (drag != nullptr && event->button == 1) {
    if (event->type == GDK_BUTTON_PRESS && window.dragAt_ && window.dragAt_(x, y)) {
      // Root coordinates, because window coordinates would shift as the window moves under the
      // pointer.
      drag->Begin(event->x_root, event->y_root);
      return TRUE;
    }
    // Without a running drag the release goes on to the host, which was given the matching press.
    if (event->type == GDK_BUTTON_RELEASE && drag->Dragging()) {
      drag->End();
      return TRUE;
    }
  }
  if (event->type == GDK_BUTTON_PRESS) window.host_.PointerDown(ButtonOf(event->button), x, y);
  if (event->type == GDK_BUTTON_RELEASE) window.host_.PointerUp(ButtonOf(event->button), x, y);
  return TRUE;
}

gboolean ControlWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto& window = *static_cast<ControlWindow*>(self);
  if (window.drag_ != nullptr && window.drag_->Dragging()) {
    window.drag_->Follow(event->x_root, event->y_root);
    return TRUE;
  }
  window.host_.PointerMove(static_cast<int>(event->x), static_cast<int>(event->y));
  return TRUE;
}

gboolean ControlWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<ControlWindow*>(self)->host_.PointerLeave();
  return TRUE;
}

}  // namespace orvalis::ui
