/*
 * Builds a frameless GTK window of fixed size and returns it unshown; signal handlers are left to
 * the caller.
 */
#include "ui/gtk/borderless_window.h"

namespace orvalis::ui {

GtkWidget* NewBorderlessWindow(const std::string& title, int width, int height, int extraEvents) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_app_paintable(widget, TRUE);
  // A window that cannot be resized takes its size from this request, not from the default size
  // below.
  gtk_widget_set_size_request(widget, width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | extraEvents);
  return widget;
}

}  // namespace orvalis::ui
