/*
 * Maintains a window shape by rescanning just the painted area and splicing the result into the
 * previous shape.
 */
#include "ui/keyed_shape.h"

#include <cstddef>
#include <cstdint>

#include "ui/pixel_region.h"

namespace orvalis::ui {

KeyedShape::~KeyedShape() {
  cairo_region_destroy(shape_);
  if (region_ != nullptr) cairo_region_destroy(region_);
}

void KeyedShape::SetRegion(cairo_region_t* region) {
  if (region_ != nullptr) cairo_region_destroy(region_);
  region_ = cairo_region_reference(region);
}

bool KeyedShape::Update(cairo_surface_t* canvas, const cairo_rectangle_int_t& area) {
  // Cairo may hold back drawing; flushing makes the pixels readable directly.
  cairo_surface_flush(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  const unsigned char* data = cairo_image_surface_get_data(canvas);
  cairo_region_t* part = RegionOfPixels(
      area.width, area.height,
      [&](int x, int y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(area.y + y) * stride);
        // The mask drops the top byte: 0x80FFFFFF still counts as white, 0xFFFFFFFE does not.
        return (row[area.x + x] & 0xFFFFFF) != 0xFFFFFF;
      },
      area.x, area.y);
  if (region_ != nullptr) cairo_region_intersect(part, region_);
  cairo_region_t* next = cairo_region_copy(shape_);
  // The area's old pixels go first; otherwise pixels that have turned white would stay in the
  // shape.
  cairo_region_subtract_rectangle(next, &area);
  cairo_region_union(next, part);
  cairo_region_destroy(part);
  if (cairo_region_equal(next, shape_)) {
    cairo_region_destroy(next);
    return false;
  }
  cairo_region_destroy(shape_);
  shape_ = next;
  return true;
}

}  // namespace orvalis::ui
