// Labels drawn with Pango: the face at its pixel height, the colour, and the alignment.

#include "ui/label.h"

#include <gtest/gtest.h>

namespace orvalis::ui {
namespace {

// The first and last columns that hold ink (alpha above 0), or (-1, -1).
std::pair<int, int> InkColumns(const TLabel& label) {
  int first = -1, last = -1;
  for (int x = 0; x < label.Width(); ++x) {
    for (int y = 0; y < label.Height(); ++y) {
      if ((label.Canvas().Pixel(x, y) >> 24) == 0) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  return {first, last};
}

TEST(Label, DrawsItsCaptionInItsColourLeftOrRightAligned) {
  for (const TAlignment alignment : {TAlignment::taLeftJustify, TAlignment::taRightJustify}) {
    TLabel label;
    label.SetBounds(0, 0, 300, 18);
    label.FontSize = 15;
    label.Colour = 0xFFD1D1D1;
    label.Alignment = alignment;
    label.SetFontName("Cambria");
    label.SetCaption(u"Downloading updates list");
    const int width = label.TextWidth();
    ASSERT_GT(width, 100);
    ASSERT_LT(width, 250);
    const auto [first, last] = InkColumns(label);
    ASSERT_GE(first, 0);
    if (alignment == TAlignment::taLeftJustify) {
      EXPECT_LE(first, 2);
      EXPECT_LE(last, width + 1);
    } else {
      EXPECT_GE(last, 300 - 3);
      EXPECT_GE(first, 300 - width - 1);
    }
    // Where the ink is solid, it is the label's colour (premultiplied at full alpha).
    bool solid = false;
    for (int x = first; x <= last && !solid; ++x) {
      for (int y = 0; y < 18 && !solid; ++y) {
        solid = label.Canvas().Pixel(x, y) == 0xFFD1D1D1;
      }
    }
    EXPECT_TRUE(solid);
  }
}

}  // namespace
}  // namespace orvalis::ui
