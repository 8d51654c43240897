#include <algorithm>
#include <cmath>

#include "ui/surface.h"
#include "ui/text_drawing.h"

namespace orvalis::ui {

void DrawEachOnce(const std::vector<TextSample>& samples) {
  for (const TextSample& sample : samples) {
    const int width = std::max(1, TextWidth(sample.font, sample.text));
    const int height = std::max(1, static_cast<int>(std::ceil(sample.font.pixels * 2)));
    // As the windows draw them: edges smoothed per channel onto an opaque canvas.
    cairo_surface_t* surface =
        NewImageSurface(sample.subpixel ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    DrawTextLine(cr, sample.font, 0xFF000000u, sample.text, 0, 0, sample.subpixel);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

}  // namespace orvalis::ui
