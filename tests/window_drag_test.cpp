// The two skin windows move as one: dragged by the background or by the foreground's drag
// area, through the X server; a press on a button moves nothing and clicks it.

#include "ui/gtk/window_drag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "images.h"
#include "screen.h"
#include "ui/gtk/control_window.h"
#include "ui/gtk/layered_window.h"
#include "ui/image.h"

namespace orvalis::ui {
namespace {

struct Origin {
  int x, y;
  // EXPECT_EQ compares with this, and the stream operator below lets a failure print the
  // coordinates instead of raw bytes.
  bool operator==(const Origin& o) const { return x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& out, const Origin& o) {
  return out << "(" << o.x << ", " << o.y << ")";
}

// Where the X server has the window now.
Origin OriginOf(GtkWindow* window) {
  // Root-window coordinates. The widget has a GDK window only once it is realized, so call this
  // after Show().
  Origin o{};
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &o.x, &o.y);
  return o;
}

// Runs xdotool through the shell, then settles so that the windows' positions can be read right
// after. A failed ASSERT leaves only this function; the calling test goes on.
void Pointer(const std::string& actions) {
  ASSERT_EQ(std::system(("xdotool " + actions).c_str()), 0) << actions;
  test::Settle();
}

class WindowDragTest : public test::GameFolderTest {};

TEST_F(WindowDragTest, BothWindowsFollowADragAndAButtonPressMovesNothing) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  LayeredWindow background("Orvalis", 200, 100);
  background.SetImage(picture);
  cairo_surface_destroy(picture);

  ControlWindow foreground("Orvalis", 200, 100);
  TImage label, button;
  label.SetBounds(10, 10, 80, 20);
  label.Picture.Assign(test::Solid(80, 20, 0xFFFF0000));
  button.SetBounds(110, 10, 40, 30);
  button.Picture.Assign(test::Solid(40, 30, 0xFF0000FF));
  int clicks = 0;
  button.OnClick = [&](TGraphicControl*) { ++clicks; };
  foreground.Add(&label);
  foreground.Add(&button);
  // The region covers just the two controls, so a press elsewhere, such as at (50, 80) in the
  // window, reaches the background behind.
  cairo_region_t* region = cairo_region_create();
  for (const cairo_rectangle_int_t r :
       {cairo_rectangle_int_t{10, 10, 80, 20}, cairo_rectangle_int_t{110, 10, 40, 30}}) {
    cairo_region_union_rectangle(region, &r);
  }
  foreground.SetRegion(region);
  cairo_region_destroy(region);

  WindowDrag drag;
  drag.Bind(background.Window(), foreground.Window());
  background.DragWith(&drag);
  // Window coordinates, matching the label's bounds with the far edges excluded: 10 + 80 = 90 and
  // 10 + 20 = 30. The button lies outside.
  foreground.DragWith(&drag, [](int x, int y) { return x >= 10 && x < 90 && y >= 10 && y < 30; });
  gtk_window_move(background.Window(), 100, 100);
  gtk_window_move(foreground.Window(), 100, 100);
  background.Show();
  foreground.Show();
  test::Settle();
  // The pointer positions below are absolute, so they hit the intended spots only if both windows
  // really start here.
  ASSERT_EQ(OriginOf(background.Window()), (Origin{100, 100}));
  ASSERT_EQ(OriginOf(foreground.Window()), (Origin{100, 100}));

  // Order matters: each case starts where the last one left the windows. The first moves them by
  // (50, 30) to (150, 130). The second presses at (20, 20) inside the label and moves them by
  // (-20, 10) to (130, 140). The third presses at (130, 20) inside the button and releases at
  // (160, 50), outside it.
  struct Case {
    const char* name;
    std::string actions;
    Origin expected;
  } cases[] = {
      {"a drag on the background",
       "mousemove 150 180 mousedown 1 mousemove 200 210 mouseup 1",
       {150, 130}},
      {"a drag on the foreground's drag area",
       "mousemove 170 150 mousedown 1 mousemove 150 160 mouseup 1",
       {130, 140}},
      {"a press on the button",
       "mousemove 260 160 mousedown 1 mousemove 290 190 mouseup 1",
       {130, 140}},
  };
  for (const Case& c : cases) {
    Pointer(c.actions);
    EXPECT_EQ(OriginOf(background.Window()), c.expected) << c.name;
    EXPECT_EQ(OriginOf(foreground.Window()), c.expected) << c.name;
  }
  // The press on the button moved nothing; released off the button it is no click.
  EXPECT_EQ(clicks, 0);
  // Press and release at the same point of the button, which is still where the third case pressed
  // it.
  Pointer("mousemove 260 160 click 1");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(OriginOf(foreground.Window()), (Origin{130, 140}));
}

}  // namespace
}  // namespace orvalis::ui
