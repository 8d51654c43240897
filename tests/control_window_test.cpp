// The window of controls on a real display: its controls show, pure white and everything
// outside its region show what lies beneath, and a click reaches the control under the pointer.

#include "ui/gtk/control_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "images.h"
#include "screen.h"
#include "ui/image.h"

namespace orvalis::ui {
namespace {

class ControlWindowTest : public test::GameFolderTest {};

TEST_F(ControlWindowTest, WhiteAndTheOutsideOfTheRegionShowWhatLiesBeneath) {
  constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF,
                     kWhite = 0xFFFFFFFF;
  GtkWidget* desktop = test::ShowBackdrop(100, 100, 300, 200, 0x00FF00);

  TImage red, white, blue, outside;
  const struct {
    TImage* image;
    int left, top;
    uint32_t colour;
  } placed[] = {{&red, 10, 10, kRed},
                {&white, 60, 10, kWhite},
                {&blue, 110, 10, kBlue},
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
  const auto drawn = test::ScreenWhen(Local("shot.png"), [](const test::Screenshot& s) {
    return s.At(150 + 30, 120 + 25) == kRed && s.At(150 + 130, 120 + 25) == kBlue &&
           s.At(150 + 80, 120 + 25) == kGreen;
  });
  const test::Screenshot& shot = *drawn;
  EXPECT_EQ(shot.At(150 + 30, 120 + 25), kRed);
  EXPECT_EQ(shot.At(150 + 80, 120 + 25), kGreen);  // pure white is keyed out
  EXPECT_EQ(shot.At(150 + 130, 120 + 25), kBlue);
  EXPECT_EQ(shot.At(150 + 30, 120 + 75), kGreen);   // outside the region
  EXPECT_EQ(shot.At(150 + 180, 120 + 90), kGreen);  // no control there

  // A click through the X server on the blue control reaches it.
  const std::string click = "xdotool mousemove " + std::to_string(150 + 130) + " " +
                            std::to_string(120 + 25) + " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  test::Settle();
  EXPECT_EQ(clicks, 1);
  gtk_widget_destroy(desktop);
}

}  // namespace
}  // namespace orvalis::ui
