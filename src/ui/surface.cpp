/*
 * Creates cairo surfaces that are known to be usable and sets colours from packed integers.
 */
#include "ui/surface.h"

#include <stdexcept>
#include <string>

namespace orvalis::ui {

cairo_surface_t* NewImageSurface(cairo_format_t format, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  const cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) return surface;
  // An error surface is released as well before the throw.
  cairo_surface_destroy(surface);
  throw std::runtime_error("cannot make a drawing surface of " + std::to_string(width) + " × " +
                           std::to_string(height) + " pixels: " + cairo_status_to_string(status));
}

void SetSourceArgb(cairo_t* cr, uint32_t argb) {
  // For example, 0x80FF0000 gives red 1.0 and alpha 128 / 255, about 0.5.
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

}  // namespace orvalis::ui
