/*
 * Puts a plain window on the screen, gives GTK time to draw, and reads back what the X server
 * shows. Settle and ScreenWhen drain the default main context by hand, so drawing goes on while
 * they run. ScreenWhen makes a new Screenshot each round, and each of those runs an external
 * command and loads the file it wrote.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"

namespace orvalis::test {

GtkWidget* ShowBackdrop(int x, int y, int width, int height, uint32_t rgb) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, width, height);
  gtk_widget_set_app_paintable(window, TRUE);
  // The colour travels in the user-data pointer itself, so nothing has to outlive the window or be
  // freed. Returning TRUE stops GTK's own drawing.
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer colour) {
                     const auto c = static_cast<uint32_t>(GPOINTER_TO_UINT(colour));
                     cairo_set_source_rgb(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0);
                     cairo_paint(cr);
                     return TRUE;
                   }),
                   GUINT_TO_POINTER(rgb));
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_widget_show(window);
  return window;
}

void Settle() {
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
  // Whatever the X server still holds for us (exposures, pointer events) is handled too.
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  gdk_display_flush(gdk_display_get_default());
}

Screenshot::Screenshot(const std::string& file) {
  EXPECT_EQ(std::system(("import -window root " + file).c_str()), 0);
  image_.LoadFromStream(ReadFile(file));
}

std::unique_ptr<Screenshot> ScreenWhen(const std::string& file,
                                       const std::function<bool(const Screenshot&)>& shows,
                                       double seconds) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    gdk_display_sync(gdk_display_get_default());
    auto shot = std::make_unique<Screenshot>(file);
    // The deadline is checked after the shot, so even with `seconds` at 0 one is taken and the
    // result is not null.
    if (shows(*shot) || g_get_monotonic_time() >= deadline) return shot;
    const gint64 pause = g_get_monotonic_time() + G_USEC_PER_SEC / 20;
    while (g_get_monotonic_time() < pause) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(5'000);
    }
  }
}

uint32_t Screenshot::At(int x, int y) const {
  // A pixel is four bytes, red first; its alpha is replaced by FF, so 12 34 56 reads as
  // 0xFF123456.
  const uint8_t* p = image_.Row(y) + x * 4;
  return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

}  // namespace orvalis::test
