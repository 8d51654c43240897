// The skin windows' geometry: the background's premultiplied pixels, the foreground's region,
// the drag mask, and the layout they are built from.

#include "shell/window_shape.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "images.h"
#include "shell/main_form_layout.h"

namespace orvalis::shell {
namespace {

// The expected value is colour * alpha / 255, rounded: 1 * 128 / 255 is about 0.502 and gives 1,
// while 1 * 127 / 255 is about 0.498 and gives 0. Exact halves cannot occur because 255 is odd.
TEST(Premultiply, RoundsEachSampleTimesAlphaToTheNearestInteger) {
  struct Case {
    uint8_t colour, alpha, expected;
  } cases[] = {
      {200, 0, 0},     {200, 255, 200}, {255, 128, 128}, {1, 128, 1}, {1, 127, 0},   {254, 1, 1},
      {255, 255, 255}, {128, 2, 1},     {127, 2, 1},     {63, 2, 0},  {100, 51, 20},
  };
  // The background image's surface, as both windows take it: one pixel per case, with the
  // case's colour in red, half of it in green, nothing in blue.
  std::vector<uint8_t> rgba;
  for (const Case& c : cases) {
    // Half the colour is an integer division, so 255 gives 127. The three channels differ, which
    // makes a swapped channel order show up.
    rgba.insert(rgba.end(), {c.colour, static_cast<uint8_t>(c.colour / 2), 0, c.alpha});
  }
  const ui::TPngImage image(static_cast<int>(std::size(cases)), 1, rgba);
  cairo_surface_t* surface = image.Surface();
  // Each pixel is read as a native-endian 32-bit word, alpha in the top byte, then red, green and
  // blue, so the shifts below hold on either byte order. The image is a single row, so indexing by
  // i needs no stride.
  const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ui::Premultiplied(c.colour, c.alpha), c.expected)
        << int(c.colour) << " at alpha " << int(c.alpha);
    // Alpha itself must pass through unscaled.
    EXPECT_EQ(pixels[i] >> 24, c.alpha);
    EXPECT_EQ(pixels[i] >> 16 & 0xFF, c.expected);
    EXPECT_EQ(pixels[i] >> 8 & 0xFF, ui::Premultiplied(c.colour / 2, c.alpha));
    EXPECT_EQ(pixels[i] & 0xFF, 0u);
  }
}

// The region as the set of its pixels, for exact comparison.
std::set<std::pair<int, int>> Pixels(const cairo_region_t* region) {
  // Cairo may split the same area into rectangles in different ways; comparing pixels makes the
  // tests independent of that split.
  std::set<std::pair<int, int>> pixels;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) pixels.insert({x, y});
    }
  }
  return pixels;
}

// Builds the expected side in the same half-open form as Pixels: left + width and top + height are
// already outside.
std::set<std::pair<int, int>> Rectangle(int left, int top, int width, int height) {
  std::set<std::pair<int, int>> pixels;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) pixels.insert({x, y});
  }
  return pixels;
}

TEST(ForegroundRegion, IsThePanelAndTheVisibleControlsLessTheButtonsSeeThroughPixels) {
  // A 4 x 3 button picture whose pixels (1, 0) and (3, 2) have alpha 0 and (2, 1) alpha 1.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0x80);
  // Returns a reference into rgba, so assigning to the call changes the picture. Rows are 4 pixels
  // of 4 bytes with alpha last: (2, 1) is byte (1 * 4 + 2) * 4 + 3 = 27.
  const auto alphaAt = [&](int x, int y) -> uint8_t& { return rgba[(y * 4 + x) * 4 + 3]; };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) alphaAt(x, y) = 255;
  }
  alphaAt(1, 0) = 0;
  alphaAt(3, 2) = 0;
  // The nearly invisible pixel must stay in the region: only alpha 0 makes a hole, not merely a
  // low alpha.
  alphaAt(2, 1) = 1;
  const ui::TPngImage partial(4, 3, rgba);
  std::vector<uint8_t> opaqueSamples = rgba;
  // The samples are the same, zeros in the fourth byte included, but the image is declared to have
  // no alpha, so those zeros must not cut anything.
  const ui::TPngImage alphaless(4, 3, opaqueSamples, false);
  const cairo_rectangle_int_t panel = {100, 100, 2, 2};

  struct Case {
    const char* name;
    ControlShape control;
    std::set<std::pair<int, int>> expected;  // besides the panel
  };
  // Takes the set by value and returns the reduced copy. Holes are given in window coordinates:
  // picture pixel (1, 0) of a control at (10, 20) is (11, 20), and (3, 2) is (13, 22).
  const auto minus = [](std::set<std::pair<int, int>> pixels,
                        std::initializer_list<std::pair<int, int>> out) {
    for (const auto& p : out) pixels.erase(p);
    return pixels;
  };
  const Case cases[] = {
      {"a partially transparent button: holes exactly at its alpha-0 pixels",
       {10, 20, 4, 3, true, 0, true, &partial},
       minus(Rectangle(10, 20, 4, 3), {{11, 20}, {13, 22}})},
      {"a picture without an alpha channel: the whole rectangle",
       {10, 20, 4, 3, true, 0, true, &alphaless},
       Rectangle(10, 20, 4, 3)},
      {"a button without a picture: the whole rectangle",
       {10, 20, 4, 3, true, 0, true, nullptr},
       Rectangle(10, 20, 4, 3)},
      {"a label over such a picture is not cut",
       {10, 20, 4, 3, true, 1, false, &partial},
       Rectangle(10, 20, 4, 3)},
      {"a hidden control: nothing", {10, 20, 4, 3, false, 0, true, &partial}, {}},
  };
  for (const Case& c : cases) {
    const Region region = ForegroundRegion(panel, {c.control});
    auto expected = c.expected;
    // The panel is expected in every case, even when the control is hidden. It lies well away from
    // the control, so it can neither fill a hole nor hide a missing one.
    const auto panelPixels = Rectangle(100, 100, 2, 2);
    expected.insert(panelPixels.begin(), panelPixels.end());
    EXPECT_EQ(Pixels(region.get()), expected) << c.name;
  }

  // A later control over an earlier hole fills it again; the hole of a later button is cut out of
  // whatever lay there.
  const Region filled = ForegroundRegion(
      panel, {{10, 20, 4, 3, true, 0, true, &partial}, {11, 20, 1, 1, true, 1, false, nullptr}});
  // Order decides the result, since controls are applied one after another. Here the button cuts
  // (11, 20) and the 1 x 1 control after it puts that pixel back; below, the full rectangle comes
  // first and the button's hole survives.
  EXPECT_TRUE(Pixels(filled.get()).count({11, 20}));
  const Region cut = ForegroundRegion(
      panel, {{10, 20, 4, 3, true, 1, false, nullptr}, {10, 20, 4, 3, true, 0, true, &partial}});
  EXPECT_FALSE(Pixels(cut.get()).count({11, 20}));
}

// Turns the layout table into shapes in table order. The pictures are null, so the result rests on
// bounds, visibility, tag and kind alone.
std::vector<ControlShape> ShapesOfTheLayout() {
  std::vector<ControlShape> shapes;
  for (const ControlLayout& c : kMainFormControls) {
    // The background is a layout entry too, but it is not one of the controls the mask is built
    // from, and the expected names below leave it out.
    if (std::string(c.name) == "background") continue;
    shapes.push_back({c.left, c.top, c.width, c.height, c.visible, c.tag,
                      c.kind == ControlKind::ImageButton, nullptr});
  }
  return shapes;
}

TEST(DragMask, CoversTheVisibleLabelsAndBarsOfTheLayoutAndNothingElse) {
  const int width = kMainFormWindow.clientWidth, height = kMainFormWindow.clientHeight;
  const std::vector<uint8_t> mask = DragMask(width, height, ShapesOfTheLayout());
  std::set<std::pair<int, int>> expected;
  // Named by hand rather than filtered from the table, so a change of visibility or kind in the
  // layout shows up as a difference here.
  for (const char* name : {"total_progress", "lblStatus", "downloadStatus"}) {
    const ControlLayout* c = FindControl(name);
    // Stops the test before the null pointer would be dereferenced on a name the layout lacks.
    ASSERT_NE(c, nullptr) << name;
    const auto pixels = Rectangle(c->left, c->top, c->width, c->height);
    expected.insert(pixels.begin(), pixels.end());
  }
  std::set<std::pair<int, int>> white;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The mask holds one byte per pixel, row after row without padding, so (x, y) is at y *
      // width + x.
      const uint8_t value = mask[static_cast<size_t>(y) * width + x];
      // The mask is strictly two-valued; an intermediate value ends the test at once.
      ASSERT_TRUE(value == 0 || value == 0xFF);
      if (value != 0) white.insert({x, y});
    }
  }
  // Equality checks both directions: no drag pixel is missing and none is extra, such as one over
  // a button.
  EXPECT_EQ(white, expected);
}

TEST(MainFormLayout, HoldsTheTwentySevenControlsOnce) {
  std::set<std::string> names;
  for (const ControlLayout& c : kMainFormControls) names.insert(c.name);
  // The set collapses repeated names, so its size equals the count only if every name is distinct.
  EXPECT_EQ(names.size(), kMainFormControlCount);
  EXPECT_EQ(std::string(kMainFormControls.front().name), "background");
  EXPECT_EQ(std::string(kMainFormControls.back().name), "Panel1");
  // What the window shows: the controls inside the client area.
  std::set<std::string> seen;
  for (const ControlLayout& c : kMainFormControls) {
    // Only the left and top edges are compared, so a control that starts inside the client area
    // counts even if it runs past the right or bottom edge. One starting exactly at clientWidth is
    // already out.
    if (c.visible && c.left < kMainFormWindow.clientWidth && c.top < kMainFormWindow.clientHeight) {
      seen.insert(c.name);
    }
  }
  EXPECT_EQ(seen,
            (std::set<std::string>{"background", "CloseBtn", "total_progress", "MinBtn",
                                   "downloadStatus", "StartBtn", "FullCheckBtn", "lblStatus",
                                   "WebsiteBtn", "AccountBtn", "DiscordBtn", "FacebookBtn",
                                   "InstagramBtn", "ShopBtn", "SwitchBtn_EN", "SwitchBtn_RU"}));
}

}  // namespace
}  // namespace orvalis::shell
