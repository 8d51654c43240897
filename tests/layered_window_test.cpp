// The background window on a real display: opaque pixels show the picture, pixels with partial
// alpha show their premultiplied colour (a bare screen draws them opaque), and where the alpha
// is 0 the desktop shows through.

#include "ui/layered_window.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "screen.h"
#include "ui/png_image.h"

namespace orvalis::ui {
namespace {

class LayeredWindowTest : public test::GameFolderTest {};

TEST_F(LayeredWindowTest, ThePictureShowsWithItsAlphaAndTheDesktopThroughTheHoles) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  // A green window stands in for the desktop behind the launcher.
  GtkWidget* desktop = test::ShowBackdrop(150, 100, 300, 200, 0x00FF00);
  test::Settle();
  const test::Screenshot before(Local("before.png"));
  ASSERT_EQ(before.At(250, 170), 0xFF00FF00u);

  // 60 x 40, premultiplied blue-green-red-alpha: thirds of alpha 255, 128, 0.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < 40; ++y) {
    uint8_t* row = data + y * stride;
    for (int x = 0; x < 60; ++x) {
      const uint8_t alpha = x < 20 ? 255 : x < 40 ? 128 : 0;
      const uint8_t pixel[4] = {ui::Premultiplied(40, alpha), ui::Premultiplied(200, alpha),
                                ui::Premultiplied(250, alpha), alpha};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  cairo_surface_mark_dirty(image);

  LayeredWindow window("Orvalis", image);
  cairo_surface_destroy(image);
  gtk_window_move(window.Window(), 200, 150);
  window.Show();
  test::Settle();
  const test::Screenshot after(Local("after.png"));

  EXPECT_EQ(after.At(210, 170), 0xFFFAC828u);
  // (c × 128 + 127) div 255 for c = 250, 200, 40.
  EXPECT_EQ(after.At(230, 170), 0xFF7D6414u);
  for (const auto& [x, y] : {std::pair{250, 170}, {259, 189}, {240, 150}}) {
    EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << ", " << y;
  }
  // Outside the window nothing changed.
  EXPECT_EQ(after.At(199, 149), before.At(199, 149));
  gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace orvalis::ui
