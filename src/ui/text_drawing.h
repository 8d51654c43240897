#pragma once
// One line of text drawn onto a cairo surface by the system's own text engine (Pango on Linux,
// GDI on Windows): a face at a character height in pixels, one colour, its edges smoothed per
// colour channel for an LCD or in grey.

#include <cairo.h>

#include <cstdint>
#include <string>

namespace orvalis::ui {

struct TextFont {
  std::string face;
  double pixels = 12.0;  // character height
};

// The width `text` takes in `font`, in pixels.
int TextWidth(const TextFont& font, const std::u16string& text);

// Draws `text` in `font` and the colour `argb` (0xAARRGGBB, not premultiplied) with its top-left
// corner at (x, y) in `cr`'s user space, within `cr`'s clip. `subpixel`: the edges are smoothed
// per colour channel, which needs an opaque surface beneath; otherwise in grey.
void DrawTextLine(cairo_t* cr, const TextFont& font, uint32_t argb, const std::u16string& text,
                  double x, double y, bool subpixel);

}  // namespace orvalis::ui
