#include "skin/progress_bar.h"

#include <gtest/gtest.h>

#include <climits>

#include "images.h"

namespace orvalis::skin {
namespace {

using test::Solid;

constexpr uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

// A bar with a blue background and a red bar image of `width` x `height`.
void Prepare(TALProgressBar& bar, int width, int height) {
  bar.SetBackground(Solid(width, height, kBlue));
  bar.SetBar(Solid(width, height, kRed));
}

TEST(ProgressBar, NewBarShowsOnlyItsBackground) {
  TALProgressBar bar;
  EXPECT_EQ(bar.Width(), 200);
  EXPECT_EQ(bar.Height(), 20);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Max(), 100);
  bar.SetBackground(Solid(553, 7, 0x80123456));
  EXPECT_EQ(bar.Width(), 553);
  EXPECT_EQ(bar.Height(), 7);
  EXPECT_EQ(bar.Canvas().Pixel(0, 0), 0xFF123456u);  // transparency dropped
  bar.SetBar(Solid(553, 7, kRed));
  EXPECT_EQ(bar.Canvas().Pixel(0, 3), 0xFF123456u);
}

TEST(ProgressBar, FillsFromEachSide) {
  struct Case {
    TProgressDirection direction;
    int width, height;
    int filledX, filledY, emptyX, emptyY;  // a pixel inside the fill and one just past it
  } cases[] = {
      {pdLeftToRight, 100, 10, 32, 5, 33, 5},
      {pdRightToLeft, 100, 10, 67, 5, 66, 5},
      {pdTopToBottom, 10, 100, 5, 32, 5, 33},
      {pdBottomToTop, 10, 100, 5, 67, 5, 66},
  };
  for (const auto& c : cases) {
    TALProgressBar bar;
    Prepare(bar, c.width, c.height);
    bar.SetProgressDirection(c.direction);
    bar.SetMax(3);
    bar.SetPosition(1);  // L = 100 / 3 = 33
    EXPECT_EQ(bar.Canvas().Pixel(c.filledX, c.filledY), kRed) << c.direction;
    EXPECT_EQ(bar.Canvas().Pixel(c.emptyX, c.emptyY), kBlue) << c.direction;
  }
}

TEST(ProgressBar, WhatIsDrawnForEachPosition) {
  struct Case {
    int64_t min, max, position;
    bool bar, peak;
  } cases[] = {
      {0, 100, -1, false, false}, {0, 100, 0, false, false},  {0, 100, 50, true, true},
      {0, 100, 100, true, false}, {0, 100, 150, true, false}, {5, 5, 7, false, false},
      {10, 5, 7, false, false},
  };
  for (const auto& c : cases) {
    TALProgressBar bar;
    Prepare(bar, 100, 10);
    bar.SetPeak(Solid(4, 10, kGreen));
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    const int64_t shown = c.position >= c.max ? 100 : 50;
    EXPECT_EQ(bar.Canvas().Pixel(1, 5) == kRed, c.bar) << c.position;
    if (c.bar) {
      EXPECT_EQ(bar.Canvas().Pixel(static_cast<int>(shown) - 3, 5), kRed);
    }
    EXPECT_EQ(bar.Canvas().Pixel(50, 5) == kGreen, c.peak) << c.position;
  }
}

TEST(ProgressBar, PeakRectangleTruncatesEachHalf) {
  // The file progress bar: a 62 x 9 peak on a 553 x 7 bar, shifted 27 pixels left.
  TALProgressBar bar;
  Prepare(bar, 553, 7);
  bar.SetPeak(Solid(62, 9, kGreen));
  bar.SetPeakX(-27);
  bar.SetPosition(50);  // L = 276: the peak runs from L - 58 = 218 to L + 4 = 280
  EXPECT_EQ(bar.Canvas().Pixel(217, 3), kRed);
  EXPECT_EQ(bar.Canvas().Pixel(218, 3), kGreen);
  EXPECT_EQ(bar.Canvas().Pixel(279, 0), kGreen);
  EXPECT_EQ(bar.Canvas().Pixel(279, 6), kGreen);
  EXPECT_EQ(bar.Canvas().Pixel(280, 3), kBlue);

  // A 3-pixel peak is drawn 2 pixels wide: from L - 1 to L + 1.
  TALProgressBar total;
  Prepare(total, 100, 10);
  total.SetPeak(Solid(3, 10, kGreen));
  total.SetPosition(50);
  EXPECT_EQ(total.Canvas().Pixel(48, 5), kRed);
  EXPECT_EQ(total.Canvas().Pixel(49, 5), kGreen);
  EXPECT_EQ(total.Canvas().Pixel(50, 5), kGreen);
  EXPECT_EQ(total.Canvas().Pixel(51, 5), kBlue);
}

TEST(ProgressBar, RangesOfAnySizeKeepTheirProportion) {
  struct Case {
    int64_t min, max, position, length;
  } cases[] = {
      {0, 3'000'000'000'000, 1'000'000'000'000, 33},
      {0, INT64_MAX, int64_t{1} << 62, 50},
      {INT64_MIN, INT64_MAX, 0, 50},
      {-4'000'000'000, 4'000'000'000, 0, 50},
  };
  for (const auto& c : cases) {
    TALProgressBar bar;
    Prepare(bar, 100, 10);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.FillLength(100), c.length) << c.max;
    EXPECT_EQ(bar.Canvas().Pixel(static_cast<int>(c.length) - 1, 5), kRed);
    EXPECT_EQ(bar.Canvas().Pixel(static_cast<int>(c.length), 5), kBlue);
  }
}

TEST(ProgressBar, ASmallerBarImageLeavesTheBackgroundAndDecorationGoesOnTop) {
  TALProgressBar bar;
  bar.SetBackground(Solid(100, 10, kBlue));
  bar.SetBar(Solid(50, 10, kRed));
  bar.SetDecoration(Solid(5, 5, kWhite));
  bar.SetDecorX(90);
  bar.SetDecorY(2);
  bar.SetPosition(100);
  EXPECT_EQ(bar.Canvas().Pixel(49, 5), kRed);
  EXPECT_EQ(bar.Canvas().Pixel(50, 5), kBlue);
  EXPECT_EQ(bar.Canvas().Pixel(92, 4), kWhite);
  EXPECT_EQ(bar.Canvas().Pixel(92, 8), kBlue);
}

}  // namespace
}  // namespace orvalis::skin
