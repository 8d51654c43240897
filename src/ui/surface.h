#pragma once
// Cairo image surfaces made with their status checked: cairo answers a size it cannot hold
// with an error surface that has no pixels, and nothing may be drawn into that.

#include <cairo.h>

#include <cstdint>

namespace orvalis::ui {

// A new image surface; throws std::runtime_error naming the size and cairo's reason when it
// cannot be made. The caller owns it.
cairo_surface_t* NewImageSurface(cairo_format_t format, int width, int height);

// Makes `argb` (0xAARRGGBB, not premultiplied) the source of `cr`.
void SetSourceArgb(cairo_t* cr, uint32_t argb);

}  // namespace orvalis::ui
