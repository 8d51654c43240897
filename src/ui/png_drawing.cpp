// What TPngImage needs of cairo to be drawn; decoding it needs none.

#include <cairo.h>

#include "ui/png_image.h"
#include "ui/surface.h"

namespace orvalis::ui {

void TPngImage::Draw(cairo_t* cr, double x, double y, double width, double height) const {
  if (Empty() || width <= 0 || height <= 0) return;
  cairo_surface_t* drawable = Surface();
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // From here on units are image pixels: a picture 100 wide drawn 200 wide gets a scale of 2, and
  // the rectangle below covers the whole target.
  cairo_scale(cr, width / width_, height / height_);
  cairo_set_source_surface(cr, drawable, 0, 0);
  // The filter belongs to the current source pattern, so it is set after the source. Nearest keeps
  // scaled pixels hard-edged, without blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_fill(cr);
  cairo_restore(cr);
}

cairo_surface_t* TPngImage::Surface() const {
  // Whatever changes the pixels or the size must reset drawable_, or the old picture goes on being
  // drawn from here.
  if (!drawable_) drawable_ = MakeDrawable();
  return drawable_.get();
}

std::shared_ptr<cairo_surface_t> TPngImage::MakeDrawable() const {
  cairo_surface_t* surface = NewImageSurface(CAIRO_FORMAT_ARGB32, width_, height_);
  const int stride = cairo_image_surface_get_stride(surface);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  for (int row = 0; row < height_; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    const uint8_t* in = Row(row);
    for (int col = 0; col < width_; ++col, in += 4) {
      const uint32_t a = in[3];
      // Opaque and clear pixels, most of a skin's, need no arithmetic.
      if (a == 0xFF) {
        out[col] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
      } else if (a == 0) {
        out[col] = 0;
      } else {
        // For example, red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        out[col] = a << 24 | uint32_t{Premultiplied(in[0], a)} << 16 |
                   uint32_t{Premultiplied(in[1], a)} << 8 | Premultiplied(in[2], a);
      }
    }
  }
  // Cairo requires the flush before its pixels are written directly and this mark afterwards, or
  // it may draw from stale data.
  cairo_surface_mark_dirty(surface);
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

}  // namespace orvalis::ui
