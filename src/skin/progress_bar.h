#pragma once
// The skinned progress bar, drawn from PNG images: a background, a full-length bar of which the
// filled part is revealed, a peak marking the end of the filled part, and a decoration on top.

#include <cstdint>

#include "ui/bitmap.h"
#include "ui/graphic_control.h"
#include "ui/png_image.h"

namespace orvalis::skin {

enum TProgressDirection {
  pdLeftToRight = 0,
  pdRightToLeft = 1,
  pdBottomToTop = 2,
  pdTopToBottom = 3
};

class TALProgressBar : public ui::TGraphicControl {
 public:
  TALProgressBar();

  // Every setter stores its value and redraws at once.
  void SetProgressDirection(TProgressDirection direction);
  // The background and the bar are kept without transparency; the background sets the size.
  void SetBackground(const ui::TPngImage& image);
  void SetBar(const ui::TPngImage& image);
  void SetDecoration(const ui::TPngImage& image);
  void SetDecorX(int32_t x);
  void SetDecorY(int32_t y);
  void SetMin(int64_t value);
  void SetMax(int64_t value);
  void SetPeak(const ui::TPngImage& image);
  void SetPeakX(int32_t x);
  void SetPeakY(int32_t y);
  void SetPosition(int64_t value);

  TProgressDirection Direction() const { return Direction_; }
  int64_t Position() const { return Position_; }
  int64_t Min() const { return Min_; }
  int64_t Max() const { return Max_; }

  // The fill length for the current values along a side of `extent` pixels.
  int64_t FillLength(int64_t extent) const;

  // Composes the control in its buffer, then copies the buffer onto its canvas.
  void Paint() override;

 private:
  void Changed();

  ui::TPngImage Bar_, Background_, Peak_, Decoration_;
  ui::TBitmap FBuffer{ui::TBitmap::Format::Rgb24};
  int32_t PeakOffsetX_ = 0, PeakOffsetY_ = 0;
  int32_t DecorationOffsetX_ = 0, DecorationOffsetY_ = 0;
  int64_t Position_ = 0, Min_ = 0, Max_ = 100;
  TProgressDirection Direction_ = pdLeftToRight;
};

}  // namespace orvalis::skin
