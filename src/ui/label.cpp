#include "ui/label.h"

#include "platform/text.h"

namespace orvalis::ui {
namespace {

void SetColour(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

}  // namespace

void TLabel::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  Paint();
  Invalidate();
}

void TLabel::SetFontName(const std::string& face) {
  fontName_ = face;
  Paint();
  Invalidate();
}

void TLabel::Paint() {
  cairo_t* cr = BeginPaint();
  cairo_select_font_face(cr, fontName_.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, FontSize);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  SetColour(cr, Colour);
  cairo_move_to(cr, 0, extents.ascent);
  cairo_show_text(cr, platform::Utf16ToUtf8(caption_).c_str());
  cairo_destroy(cr);
}

void TPanel::Paint() {
  cairo_t* cr = cairo_create(canvas_.Surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, Colour);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace orvalis::ui
