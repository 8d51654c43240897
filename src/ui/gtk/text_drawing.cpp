#include "ui/text_drawing.h"

#include <pango/pangocairo.h>

#include "platform/text.h"
#include "ui/gtk/text_layout.h"
#include "ui/surface.h"

namespace orvalis::ui {
namespace {

// `text` laid out in `font`, its edges smoothed as asked.
PangoLayout* Layout(cairo_t* cr, const TextFont& font, const std::u16string& text, bool subpixel) {
  PangoLayout* layout = NewTextLayout(cr, font.face, font.pixels, false,
                                      subpixel ? CAIRO_ANTIALIAS_SUBPIXEL : CAIRO_ANTIALIAS_GRAY);
  const std::string utf8 = platform::Utf16ToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  return layout;
}

}  // namespace

int TextWidth(const TextFont& font, const std::u16string& text) {
  // Pango needs a cairo context to lay text out; one pixel is enough, as nothing is drawn.
  cairo_surface_t* scratch = NewImageSurface(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = Layout(cr, font, text, false);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return width;
}

// (x, y) is the top-left corner of the line, not its baseline.
void DrawTextLine(cairo_t* cr, const TextFont& font, uint32_t argb, const std::u16string& text,
                  double x, double y, bool subpixel) {
  PangoLayout* layout = Layout(cr, font, text, subpixel);
  SetSourceArgb(cr, argb);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Pango's fonts, the cache of what has been looked up, opened and drawn, belong to a font map,
// and each thread draws with a default one of its own: the samples are drawn with a new one,
// which then becomes the drawing thread's.
struct PreparedText::Native {
  PangoFontMap* fonts = nullptr;
  ~Native() {
    if (fonts != nullptr) g_object_unref(fonts);
  }
};

PreparedText::PreparedText() = default;

PreparedText::PreparedText(const std::vector<TextSample>& samples)
    : native_(std::make_unique<Native>()) {
  native_->fonts = pango_cairo_font_map_new();
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(native_->fonts));
  DrawEachOnce(samples);
  // This thread's own default again, made afresh should it ever draw.
  pango_cairo_font_map_set_default(nullptr);
}

PreparedText::~PreparedText() = default;
PreparedText::PreparedText(PreparedText&&) noexcept = default;
PreparedText& PreparedText::operator=(PreparedText&&) noexcept = default;

void PreparedText::Use() {
  if (native_ != nullptr) pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(native_->fonts));
}

}  // namespace orvalis::ui
