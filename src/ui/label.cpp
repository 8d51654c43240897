/*
 * A label's text reaches the screen by two ways: Paint fills its own canvas with grey-smoothed
 * text, while PaintOnto, with ClearType on, leaves that canvas aside and draws the caption afresh
 * onto the window's context. The setters go through Relayout, which fixes the width before
 * painting.
 */
#include "ui/label.h"

#include "ui/surface.h"
#include "ui/text_drawing.h"

namespace orvalis::ui {

int TLabel::TextWidth() const { return ui::TextWidth({fontName_, FontSize}, caption_); }

void TLabel::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  Relayout();
}

void TLabel::SetFontName(const std::string& face) {
  fontName_ = face;
  Relayout();
}

void TLabel::Relayout() {
  if (AutoSize) SetSize(TextWidth(), Height());
  Paint();
  Invalidate();
}

void TLabel::Paint() {
  cairo_t* cr = BeginPaint();
  DrawText(cr, false);
  cairo_destroy(cr);
}

void TLabel::PaintOnto(cairo_t* cr) const {
  if (!ClearType) {
    TGraphicControl::PaintOnto(cr);
    return;
  }
  cairo_save(cr);
  cairo_rectangle(cr, Left, Top, Width(), Height());
  cairo_clip(cr);
  cairo_translate(cr, Left, Top);
  DrawText(cr, true);
  cairo_restore(cr);
}

void TLabel::DrawText(cairo_t* cr, bool subpixel) const {
  // A caption 80 wide in a label of 65 starts at -15: its beginning is cut off, not its end.
  const double x = Alignment == TAlignment::taRightJustify ? Width() - TextWidth() : 0;
  ui::DrawTextLine(cr, {fontName_, FontSize}, Colour, caption_, x, 0, subpixel);
}

void TPanel::Paint() {
  cairo_t* cr = cairo_create(canvas_.DrawingSurface());
  // SOURCE replaces what the canvas held, so a translucent Colour does not build up over repeated
  // paints.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceArgb(cr, Colour);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace orvalis::ui
