#pragma once
// A region made of the pixels that pass a test, gathered as runs of each row: the shapes of the
// skin windows and the see-through pixels of their buttons.

#include <cairo.h>

namespace orvalis::ui {

// The pixels (x, y) of a width × height area, offset by (left, top), for which `inside(x, y)`
// is true. The caller destroys the region.
template <typename Inside>
cairo_region_t* RegionOfPixels(int width, int height, Inside inside, int left = 0, int top = 0) {
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (!inside(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && inside(x, y)) ++x;
      const cairo_rectangle_int_t run = {left + start, top + y, x - start, 1};
      cairo_region_union_rectangle(region, &run);
    }
  }
  return region;
}

}  // namespace orvalis::ui
