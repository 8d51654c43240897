// Labels drawn with Pango: the face at its pixel height, the colour, and the alignment.

#include "ui/label.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/text_drawing.h"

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

// A status line at (left, top), as the launcher's layout makes it: 300 × 18, 15 px, #D1D1D1.
void MakeStatusLine(TLabel& label, int left, int top) {
  label.SetBounds(left, top, 300, 18);
  label.FontSize = 15;
  label.Colour = 0xFFD1D1D1;
  label.SetFontName("Cambria");
  label.SetCaption(u"Downloading updates list");
}

TEST(Label, DrawsItsCaptionInItsColourLeftOrRightAligned) {
  for (const TAlignment alignment : {TAlignment::taLeftJustify, TAlignment::taRightJustify}) {
    TLabel label;
    label.Alignment = alignment;
    MakeStatusLine(label, 0, 0);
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

TEST(Label, SizedToItsTextFollowsEveryCaption) {
  TLabel label;
  label.AutoSize = true;
  MakeStatusLine(label, 0, 0);
  const int longWidth = label.Width();
  EXPECT_EQ(longWidth, label.TextWidth());
  EXPECT_NE(longWidth, 300);
  label.SetCaption(u"RU");
  EXPECT_EQ(label.Width(), label.TextWidth());
  EXPECT_LT(label.Width(), longWidth / 4);
  EXPECT_EQ(label.Height(), 18);
}

// A status line at (10, 5), painted onto a black 320 × 30 window: its pixels, row by row.
constexpr int kWindowWidth = 320, kWindowHeight = 30;
std::vector<uint32_t> StatusLineOnAWindow(bool clearType) {
  TLabel label;
  label.ClearType = clearType;
  MakeStatusLine(label, 10, 5);
  TBitmap window(TBitmap::Format::Rgb24);
  window.SetSize(kWindowWidth, kWindowHeight);
  cairo_t* cr = cairo_create(window.Surface());
  label.Paint();
  label.PaintOnto(cr);
  cairo_destroy(cr);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int x = 0; x < kWindowWidth; ++x) pixels.push_back(window.Pixel(x, y));
  }
  return pixels;
}

TEST(Label, ClearTypeSmoothsPerColourChannelOnlyOverWhatLiesBeneath) {
  for (const bool clearType : {true, false}) {
    const std::vector<uint32_t> window = StatusLineOnAWindow(clearType);
    // Grey ink on black stays grey; per-channel smoothing gives coloured edges.
    int inked = 0, coloured = 0;
    for (int y = 0; y < kWindowHeight; ++y) {
      for (int x = 0; x < kWindowWidth; ++x) {
        const uint32_t p = window[static_cast<size_t>(y) * kWindowWidth + x] & 0xFFFFFF;
        const uint32_t r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (p == 0) continue;
        ++inked;
        ASSERT_TRUE(x >= 10 && y >= 5 && x < 310 && y < 23) << x << "," << y;
        coloured += r != g || g != b ? 1 : 0;
      }
    }
    EXPECT_GT(inked, 100);
    if (clearType) {
      EXPECT_GT(coloured, inked / 10);
    } else {
      EXPECT_EQ(coloured, 0);
    }
  }
}

TEST(Label, TextReadiedOnAnotherThreadIsDrawnAsThisThreadDrawsItAlone) {
  const std::vector<uint32_t> subpixel = StatusLineOnAWindow(true),
                              grey = StatusLineOnAWindow(false);
  PreparedText prepared;
  const TextFont font{"Cambria", 15};
  std::thread([&] {
    prepared = PreparedText(
        {{font, u"Downloading updates list", true}, {font, u"Downloading updates list", false}});
  }).join();
  prepared.Use();
  EXPECT_TRUE(StatusLineOnAWindow(true) == subpixel);
  EXPECT_TRUE(StatusLineOnAWindow(false) == grey);
}

}  // namespace
}  // namespace orvalis::ui
