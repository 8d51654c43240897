/*
 * Builds a Pango layout whose font options and face are fixed before any text is set.
 */
#include "ui/gtk/text_layout.h"

namespace orvalis::ui {

PangoLayout* NewTextLayout(cairo_t* cr, const std::string& face, double pixels, bool bold,
                           cairo_antialias_t smoothing) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, smoothing);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The options went into the context after the layout was made, so the layout must be told to
  // drop what it derived from the old ones.
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, face.c_str());
  // An absolute size is independent of the screen's DPI: 12 pixels become 12 × 1024 = 12288 Pango
  // units.
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  return layout;
}

}  // namespace orvalis::ui
