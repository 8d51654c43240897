#include "ui/label.h"

#include <pango/pangocairo.h>

#include "platform/text.h"
#include "ui/surface.h"
#include "ui/text_layout.h"

namespace orvalis::ui {
namespace {

void SetColour(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// The caption laid out in the label's face at its pixel height, its edges smoothed as asked.
PangoLayout* Layout(cairo_t* cr, const std::string& face, double pixels,
                    const std::u16string& caption, bool subpixel) {
  PangoLayout* layout = NewTextLayout(cr, face, pixels, false,
                                      subpixel ? CAIRO_ANTIALIAS_SUBPIXEL : CAIRO_ANTIALIAS_GRAY);
  const std::string text = platform::Utf16ToUtf8(caption);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace

int TLabel::TextWidth() const {
  cairo_surface_t* scratch = NewImageSurface(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = Layout(cr, fontName_, FontSize, caption_, false);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return width;
}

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
  PangoLayout* layout = Layout(cr, fontName_, FontSize, caption_, subpixel);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  SetColour(cr, Colour);
  cairo_move_to(cr, Alignment == TAlignment::taRightJustify ? Width() - width : 0, 0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void TPanel::Paint() {
  cairo_t* cr = cairo_create(canvas_.Surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, Colour);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace orvalis::ui
