#pragma once
// A region made of the pixels that pass a test, gathered as runs of each row: the shapes of the
// skin windows and the see-through pixels of their buttons.

#include <cairo.h>

#include <vector>

namespace orvalis::ui {

// The pixels (x, y) of a width × height area, offset by (left, top), for which `inside(x, y)`
// is true. The caller destroys the region.
template <typename Inside>
cairo_region_t* RegionOfPixels(int width, int height, Inside inside, int left = 0, int top = 0) {
  // The runs come sorted and apart: the region is built from all of them at once.
  std::vector<cairo_rectangle_int_t> runs;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width;) {
      if (!inside(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && inside(x, y)) ++x;
      runs.push_back({left + start, top + y, x - start, 1});
    }
  }
  return cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
}

}  // namespace orvalis::ui
