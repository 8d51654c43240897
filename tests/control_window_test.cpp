// The window of controls on a real display: its controls show, pure white and everything
// outside its region show what lies beneath, and a click reaches the control under the pointer.

#include "ui/control_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "images.h"
#include "ui/image.h"

namespace orvalis::ui {
namespace {

uint32_t ScreenPixel(const TPngImage& shot, int x, int y) {
  const uint8_t* p = shot.Row(y) + x * 4;
  return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
}

void Settle() {
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  while (g_get_monotonic_time() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
}

class ControlWindowTest : public test::GameFolderTest {
 protected:
  TPngImage Shot() {
    EXPECT_EQ(std::system(("import -window root " + Local("shot.png")).c_str()), 0);
    TPngImage shot;
    shot.LoadFromStream(test::ReadFile(Local("shot.png")));
    return shot;
  }
};

TEST_F(ControlWindowTest, WhiteAndTheOutsideOfTheRegionShowWhatLiesBeneath) {
  constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF,
                     kWhite = 0xFFFFFFFF;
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
  gtk_window_move(GTK_WINDOW(desktop), 100, 100);
  gtk_widget_show(desktop);

  TImage red, white, blue, outside;
  const struct {
    TImage* image;
    int left, top;
    uint32_t colour;
  } placed[] = {{&red, 10, 10, kRed}, {&white, 60, 10, kWhite}, {&blue, 110, 10, kBlue},
                {&outside, 10, 60, kRed}};
  ControlWindow window("Orvalis", 200, 100);
  cairo_region_t* region = cairo_region_create();
  for (const auto& p : placed) {
    p.image->SetBounds(p.left, p.top, 40, 30);
    p.image->Picture.Assign(test::Solid(40, 30, p.colour));
    window.Add(p.image);
    if (p.image != &outside) {
      const cairo_rectangle_int_t r = {p.left, p.top, 40, 30};
      cairo_region_union_rectangle(region, &r);
    }
  }
  window.SetRegion(region);
  cairo_region_destroy(region);
  int clicks = 0;
  blue.OnClick = [&](TGraphicControl*) { ++clicks; };
  gtk_window_move(window.Window(), 150, 120);
  window.Show();
  Settle();

  const TPngImage shot = Shot();
  EXPECT_EQ(ScreenPixel(shot, 150 + 30, 120 + 25), kRed);
  EXPECT_EQ(ScreenPixel(shot, 150 + 80, 120 + 25), kGreen);   // pure white is keyed out
  EXPECT_EQ(ScreenPixel(shot, 150 + 130, 120 + 25), kBlue);
  EXPECT_EQ(ScreenPixel(shot, 150 + 30, 120 + 75), kGreen);   // outside the region
  EXPECT_EQ(ScreenPixel(shot, 150 + 180, 120 + 90), kGreen);  // no control there

  // A click through the X server on the blue control reaches it.
  const std::string click = "xdotool mousemove " + std::to_string(150 + 130) + " " +
                            std::to_string(120 + 25) + " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  Settle();
  EXPECT_EQ(clicks, 1);
  gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace orvalis::ui
