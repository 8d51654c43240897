/*
 * Builds the bar's picture in layers in FBuffer: background, revealed part of the bar, peak,
 * decoration. A setter stores its value and calls Changed, which runs Paint and then asks the host
 * to show the canvas. Paint turns Position_, Min_ and Max_ into pixels through FillLength and
 * copies the finished buffer to canvas_.
 */
#include "skin/progress_bar.h"

#include <cairo.h>

namespace orvalis::skin {

TALProgressBar::TALProgressBar() { SetSize(200, 20); }

void TALProgressBar::Changed() {
  Paint();
  Invalidate();
}

void TALProgressBar::SetProgressDirection(TProgressDirection direction) {
  Direction_ = direction;
  Changed();
}

void TALProgressBar::SetBackground(const ui::TPngImage& image) {
  Background_ = image;
  Background_.DropTransparency();
  // Background_ is already in place because SetSize paints when the size differs. With an
  // unchanged size it does nothing, and Changed below does the repaint.
  SetSize(image.Width(), image.Height());
  Changed();
}

void TALProgressBar::SetBar(const ui::TPngImage& image) {
  Bar_ = image;
  Bar_.DropTransparency();
  Changed();
}

void TALProgressBar::SetDecoration(const ui::TPngImage& image) {
  Decoration_ = image;
  Changed();
}

void TALProgressBar::SetDecorX(int32_t x) {
  DecorationOffsetX_ = x;
  Changed();
}

void TALProgressBar::SetDecorY(int32_t y) {
  DecorationOffsetY_ = y;
  Changed();
}

// The range can be set in either order: while Max_ is not above Min_, Paint leaves out the bar and
// the peak.
void TALProgressBar::SetMin(int64_t value) {
  Min_ = value;
  Changed();
}

void TALProgressBar::SetMax(int64_t value) {
  Max_ = value;
  Changed();
}

void TALProgressBar::SetPeak(const ui::TPngImage& image) {
  Peak_ = image;
  Changed();
}

void TALProgressBar::SetPeakX(int32_t x) {
  PeakOffsetX_ = x;
  Changed();
}

void TALProgressBar::SetPeakY(int32_t y) {
  PeakOffsetY_ = y;
  Changed();
}

void TALProgressBar::SetPosition(int64_t value) {
  Position_ = value;
  Changed();
}

// Rounds towards zero: Position_ 1 of 0 to 3 along 200 pixels gives 66. A position beyond Max_ is
// cut to extent, but one below Min_ gives a negative length, and Max_ equal to Min_ would divide
// by zero; Paint rules out both before calling.
int64_t TALProgressBar::FillLength(int64_t extent) const {
  // 128-bit intermediate: byte counts of any size keep their proportion.
  const __int128 length = static_cast<__int128>(static_cast<__int128>(Position_) - Min_) * extent /
                          (static_cast<__int128>(Max_) - Min_);
  return length > extent ? extent : static_cast<int64_t>(length);
}

void TALProgressBar::Paint() {
  const int w = Width(), h = Height();
  FBuffer.SetSize(w, h);
  cairo_t* cr = cairo_create(FBuffer.Surface());
  Background_.Draw(cr, 0, 0, Background_.Width(), Background_.Height());

  if (Position_ > Min_ && Max_ > Min_) {
    const bool horizontal = Direction_ == pdLeftToRight || Direction_ == pdRightToLeft;
    const int64_t s = horizontal ? w : h;
    const auto l = static_cast<int>(FillLength(s));
    int left = 0, top = 0, right = w, bottom = h;
    // The filled part grows from the side the direction starts at. With w = 200 and l = 50, left
    // to right covers x 0 to 50 and right to left covers 150 to 200.
    switch (Direction_) {
      case pdLeftToRight:
        right = l;
        break;
      case pdRightToLeft:
        left = w - l;
        break;
      case pdTopToBottom:
        bottom = l;
        break;
      case pdBottomToTop:
        top = h - l;
        break;
    }
    // The filled part comes from the same place of the bar image; where the image has no
    // pixels the background stays.
    cairo_save(cr);
    // The clip reveals the bar without scaling it. It has to be undone before the peak, which
    // reaches past the end of the fill.
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    Bar_.Draw(cr, 0, 0, Bar_.Width(), Bar_.Height());
    cairo_restore(cr);

    if (!Peak_.Empty() && Position_ < Max_) {
      const int pw = Peak_.Width(), ph = Peak_.Height();
      const int ox = PeakOffsetX_, oy = PeakOffsetY_;
      int pl = 0, pt = 0, pr = 0, pb = 0;
      // The peak is centred on the end of the fill and across the bar, then shifted by its
      // offsets. Left to right with l = 50, h = 20 and a 10 × 8 peak, it spans x 45 to 55 and y 6
      // to 14.
      switch (Direction_) {
        case pdLeftToRight:
          pl = l - pw / 2 + ox, pt = (h - ph) / 2 + oy, pr = l + pw / 2 + ox,
          pb = (ph + h) / 2 + oy;
          break;
        case pdRightToLeft:
          pl = (w - l) - pw / 2 + ox, pt = (h - ph) / 2 + oy, pr = (w - l) + pw / 2 + ox,
          pb = (ph + h) / 2 + oy;
          break;
        case pdTopToBottom:
          pl = (w - pw) / 2 + ox, pt = l - ph / 2 + oy, pr = (pw + w) / 2 + ox,
          pb = l + ph / 2 + oy;
          break;
        case pdBottomToTop:
          pl = (w - pw) / 2 + ox, pt = (h - l) - ph / 2 + oy, pr = (pw + w) / 2 + ox,
          pb = (h - l) + ph / 2 + oy;
          break;
      }
      Peak_.Draw(cr, pl, pt, pr - pl, pb - pt);
    }
  }
  if (!Decoration_.Empty()) {
    Decoration_.Draw(cr, DecorationOffsetX_, DecorationOffsetY_, Decoration_.Width(),
                     Decoration_.Height());
  }
  cairo_destroy(cr);

  cairo_t* out = cairo_create(canvas_.DrawingSurface());
  // SOURCE replaces the old canvas pixels instead of blending with them, so the canvas needs no
  // clearing first.
  cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(out, FBuffer.Surface(), 0, 0);
  cairo_rectangle(out, 0, 0, w, h);
  cairo_fill(out);
  cairo_destroy(out);
}

}  // namespace orvalis::skin
