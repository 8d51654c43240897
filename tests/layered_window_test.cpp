// The background window on a real display. On a bare screen the pixels at least half opaque show
// their premultiplied colour (nobody blends them) and the desktop shows through the rest; once a
// compositor runs, partial alpha is blended over the desktop, and when it stops the cut returns.

#include "ui/gtk/layered_window.h"

#include <gtest/gtest.h>

#include <csignal>

#include "desktop.h"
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
  const auto shotBefore = test::ScreenWhen(
      Local("before.png"), [](const test::Screenshot& s) { return s.At(250, 170) == 0xFF00FF00u; });
  const test::Screenshot& before = *shotBefore;
  ASSERT_EQ(before.At(250, 170), 0xFF00FF00u);

  // 60 x 40, premultiplied blue-green-red-alpha: columns of alpha 255, 128, 127 and 0.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < 40; ++y) {
    uint8_t* row = data + y * stride;
    for (int x = 0; x < 60; ++x) {
      const uint8_t alpha = x < 15 ? 255 : x < 30 ? 128 : x < 45 ? 127 : 0;
      const uint8_t pixel[4] = {ui::Premultiplied(40, alpha), ui::Premultiplied(200, alpha),
                                ui::Premultiplied(250, alpha), alpha};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  cairo_surface_mark_dirty(image);

  LayeredWindow window("Orvalis", cairo_image_surface_get_width(image),
                       cairo_image_surface_get_height(image));
  window.SetImage(image);
  cairo_surface_destroy(image);
  gtk_window_move(window.Window(), 200, 150);
  window.Show();
  // Drawn, with its cut: the opaque columns shown, the desktop through the rest.
  const auto bare = [&](const test::Screenshot& s) {
    return s.At(210, 170) == 0xFFFAC828u && s.At(225, 170) == 0xFF7D6414u &&
           s.At(235, 170) == before.At(235, 170);
  };
  const auto after = test::ScreenWhen(Local("after.png"), bare);

  const auto expectBare = [&](const test::Screenshot& shot) {
    EXPECT_EQ(shot.At(210, 170), 0xFFFAC828u);
    // (c × 128 + 127) div 255 for c = 250, 200, 40.
    EXPECT_EQ(shot.At(225, 170), 0xFF7D6414u);
    // Below half opaque, and transparent: the desktop.
    for (const auto& [x, y] : {std::pair{235, 170}, {250, 170}, {259, 189}, {240, 150}}) {
      EXPECT_EQ(shot.At(x, y), before.At(x, y)) << x << ", " << y;
    }
    // Outside the window nothing changed.
    EXPECT_EQ(shot.At(199, 149), before.At(199, 149));
  };
  expectBare(*after);

  // A compositor starts: the half-transparent pixels are blended over the green desktop.
  {
    test::ChildProcess compositor("exec xcompmgr", Local("xcompmgr.out"));
    ASSERT_TRUE(test::WaitUntil(
        [] {
          g_main_context_iteration(nullptr, FALSE);
          return gdk_screen_is_composited(gdk_screen_get_default());
        },
        10));
    const auto blendedShot = test::ScreenWhen(Local("blended.png"), [&](const test::Screenshot& s) {
      return s.At(210, 170) == 0xFFFAC828u && s.At(235, 170) != before.At(235, 170);
    });
    const test::Screenshot& blended = *blendedShot;
    EXPECT_EQ(blended.At(210, 170), 0xFFFAC828u);
    // 250·127/255 + 0 = 125, 200·127/255 + 255·128/255 = 228, 40·127/255 = 20 (± rounding).
    const uint32_t shown = blended.At(235, 170);
    EXPECT_NEAR(static_cast<int>(shown >> 16 & 0xFF), 125, 2);
    EXPECT_NEAR(static_cast<int>(shown >> 8 & 0xFF), 228, 2);
    EXPECT_NEAR(static_cast<int>(shown & 0xFF), 20, 2);
    EXPECT_EQ(blended.At(250, 170), before.At(250, 170));
    compositor.Signal(SIGTERM);
    compositor.Wait(5);
  }
  // It stops: the cut is back.
  ASSERT_TRUE(test::WaitUntil(
      [] {
        g_main_context_iteration(nullptr, FALSE);
        return !gdk_screen_is_composited(gdk_screen_get_default());
      },
      10));
  expectBare(*test::ScreenWhen(Local("bare-again.png"), bare));
  gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace orvalis::ui
