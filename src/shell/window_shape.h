#pragma once
// What the two skin windows are cut to: the foreground's region (the union of its visible controls,
// less the see-through pixels of its image buttons) and the drag mask that tells where a press on
// the foreground moves the windows.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/png_image.h"

namespace orvalis::shell {

// One control as the region and the drag mask see it.
struct ControlShape {
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = true;
  int tag = 0;
  bool isImageButton = false;
  // An image button's current picture, or nullptr.
  const ui::TPngImage* picture = nullptr;
};

struct RegionDeleter {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using Region = std::unique_ptr<cairo_region_t, RegionDeleter>;

// The foreground window's region: `panel`'s rectangle, then, in order, the rectangle of every
// visible control of `controls` (the caller leaves out the background image). For an image
// button whose picture has an alpha channel, each of its pixels with alpha 0 is then XORed with
// the region at the button's position: the pixel just added is taken out again.
Region ForegroundRegion(const cairo_rectangle_int_t& panel,
                        const std::vector<ControlShape>& controls);

// The drag mask of a window of `width` × `height`: one byte a pixel, 255 inside every visible
// control with a Tag other than 0 that is not an image button, 0 elsewhere.
std::vector<uint8_t> DragMask(int width, int height, const std::vector<ControlShape>& controls);

}  // namespace orvalis::shell
