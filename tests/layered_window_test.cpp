// The background window on a real display: opaque pixels show the picture, pixels with partial
// alpha show their premultiplied colour (a bare screen draws them opaque), and where the alpha
// is 0 the desktop shows through.

#include "ui/layered_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "shell/window_shape.h"
#include "ui/png_image.h"

namespace orvalis::ui {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class Screenshot {
 public:
  explicit Screenshot(const std::string& file) {
    EXPECT_EQ(std::system(("import -window root " + file).c_str()), 0);
    image_.LoadFromStream(test::ReadFile(file));
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = image_.Row(y) + x * 4;
    return {p[0], p[1], p[2]};
  }

 private:
  TPngImage image_;
};

// Runs the main loop for a while, so that the window is mapped and drawn.
void Settle() {
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
}

class LayeredWindowTest : public test::GameFolderTest {};

TEST_F(LayeredWindowTest, ThePictureShowsWithItsAlphaAndTheDesktopThroughTheHoles) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  // A green window stands in for the desktop behind the launcher.
  GtkWidget* desktop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(desktop), FALSE);
  gtk_widget_set_size_request(desktop, 300, 200);
  gtk_widget_set_app_paintable(desktop, TRUE);
  g_signal_connect(desktop, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                     cairo_set_source_rgb(cr, 0, 1, 0);
                     cairo_paint(cr);
                     return TRUE;
                   }),
                   nullptr);
  gtk_window_move(GTK_WINDOW(desktop), 150, 100);
  gtk_widget_show(desktop);
  Settle();
  const Screenshot before(Local("before.png"));
  ASSERT_EQ(before.At(250, 170), (Rgb{0, 255, 0}));

  // 60 x 40, straight (not premultiplied) blue-green-red-alpha: thirds of alpha 255, 128, 0.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < 40; ++y) {
    uint8_t* row = data + y * stride;
    for (int x = 0; x < 60; ++x) {
      const uint8_t alpha = x < 20 ? 255 : x < 40 ? 128 : 0;
      const uint8_t pixel[4] = {40, 200, 250, alpha};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
    shell::PremultiplyBgra(row, 60);
  }
  cairo_surface_mark_dirty(image);

  LayeredWindow window("Orvalis", image);
  cairo_surface_destroy(image);
  gtk_window_move(window.Window(), 200, 150);
  window.Show();
  Settle();
  const Screenshot after(Local("after.png"));

  EXPECT_EQ(after.At(210, 170), (Rgb{250, 200, 40}));
  // (c × 128 + 127) div 255 for c = 250, 200, 40.
  EXPECT_EQ(after.At(230, 170), (Rgb{125, 100, 20}));
  for (const auto& [x, y] : {std::pair{250, 170}, {259, 189}, {240, 150}}) {
    EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << ", " << y;
  }
  // Outside the window nothing changed.
  EXPECT_EQ(after.At(199, 149), before.At(199, 149));
  gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace orvalis::ui
