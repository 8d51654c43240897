#include "ui/gtk/layered_window.h"

#include "ui/gtk/borderless_window.h"
#include "ui/pixel_region.h"

namespace orvalis::ui {

cairo_region_t* OpaqueRegion(cairo_surface_t* image, uint8_t minimumAlpha) {
  cairo_surface_flush(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  return RegionOfPixels(cairo_image_surface_get_width(image), cairo_image_surface_get_height(image),
                        [&](int x, int y) {
                          const auto* row = reinterpret_cast<const uint32_t*>(
                              data + static_cast<ptrdiff_t>(y) * stride);
                          return (row[x] >> 24) >= minimumAlpha;
                        });
}

LayeredWindow::LayeredWindow(const std::string& title, int width, int height)
    : window_(NewBorderlessWindow(title, width, height)) {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  // A compositor that starts or stops changes what the shape must be.
  g_signal_connect_swapped(screen, "composited-changed", G_CALLBACK(+[](LayeredWindow* self) {
                             if (gtk_widget_get_realized(self->window_)) self->ApplyShape();
                           }),
                           this);
}

LayeredWindow::~LayeredWindow() {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  gtk_widget_destroy(window_);
  cairo_surface_destroy(image_);
}

void LayeredWindow::SetImage(cairo_surface_t* image) {
  cairo_surface_t* const before = image_;
  image_ = cairo_surface_reference(image);
  cairo_surface_destroy(before);
}

void LayeredWindow::Show() {
  gtk_widget_realize(window_);
  ApplyShape();
  gtk_widget_show(window_);
}

void LayeredWindow::ApplyShape() {
  // With a compositor the alpha is blended, and the pointer passes through the transparent
  // pixels only. Without one nobody blends: a soft edge or shadow would be drawn as a dark band,
  // so the window is cut to the pixels at least half opaque (a hard edge, but a clean one).
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  cairo_region_t* shown = OpaqueRegion(image_, composited ? 1 : kHalfOpaque);
  gtk_widget_input_shape_combine_region(window_, shown);
  gtk_widget_shape_combine_region(window_, composited ? nullptr : shown);
  cairo_region_destroy(shown);
}

gboolean LayeredWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* window = static_cast<LayeredWindow*>(self);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, window->image_, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean LayeredWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  WindowDrag* drag = static_cast<LayeredWindow*>(self)->drag_;
  if (drag == nullptr || event->button != 1) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) drag->Begin(event->x_root, event->y_root);
  if (event->type == GDK_BUTTON_RELEASE) drag->End();
  return TRUE;
}

gboolean LayeredWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  WindowDrag* drag = static_cast<LayeredWindow*>(self)->drag_;
  if (drag != nullptr) drag->Follow(event->x_root, event->y_root);
  return TRUE;
}

}  // namespace orvalis::ui
