#pragma once
// A Pango layout for drawing text with cairo: one face at a pixel height, smoothed as asked.

#include <pango/pangocairo.h>

#include <string>

namespace orvalis::ui {

// A new layout on `cr` in `face` at `pixels` character height (bold when asked), its glyph edges
// smoothed per colour channel (CAIRO_ANTIALIAS_SUBPIXEL, RGB order) or in grey, slightly hinted.
// The caller sets its text and unrefs it.
PangoLayout* NewTextLayout(cairo_t* cr, const std::string& face, double pixels, bool bold,
                           cairo_antialias_t smoothing);

}  // namespace orvalis::ui
