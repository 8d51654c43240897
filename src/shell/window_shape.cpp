#include "shell/window_shape.h"

#include <algorithm>

#include "ui/pixel_region.h"

namespace orvalis::shell {
namespace {

// True for a picture whose transparency is per pixel (an alpha channel), as opposed to an
// opaque picture or one with a single transparent colour.
bool HasPartialTransparency(const ui::TPngImage& picture) {
  return picture.ColourType() == ui::TPngImage::kRgba ||
         picture.ColourType() == ui::TPngImage::kGrayAlpha;
}

// The pixels of `picture` with alpha 0, placed at (left, top).
Region TransparentPixels(const ui::TPngImage& picture, int left, int top) {
  return Region(ui::RegionOfPixels(
      picture.Width(), picture.Height(),
      [&](int x, int y) { return picture.Row(y)[x * 4 + 3] == 0; }, left, top));
}

}  // namespace

Region ForegroundRegion(const cairo_rectangle_int_t& panel,
                        const std::vector<ControlShape>& controls) {
  Region region(cairo_region_create());
  cairo_region_union_rectangle(region.get(), &panel);
  for (const ControlShape& control : controls) {
    if (!control.visible) continue;
    const cairo_rectangle_int_t rectangle = {control.left, control.top, control.width,
                                             control.height};
    cairo_region_union_rectangle(region.get(), &rectangle);
    if (control.isImageButton && control.picture != nullptr &&
        HasPartialTransparency(*control.picture)) {
      // The transparent pixels are distinct, so XORing them one by one is XORing their union.
      const Region holes = TransparentPixels(*control.picture, control.left, control.top);
      cairo_region_xor(region.get(), holes.get());
    }
  }
  return region;
}

std::vector<uint8_t> DragMask(int width, int height, const std::vector<ControlShape>& controls) {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
  for (const ControlShape& control : controls) {
    if (!control.visible || control.tag == 0 || control.isImageButton) continue;
    const int left = std::max(control.left, 0);
    const int top = std::max(control.top, 0);
    const int right = std::min(control.left + control.width, width);
    const int bottom = std::min(control.top + control.height, height);
    if (left >= right) continue;
    for (int y = top; y < bottom; ++y) {
      std::fill(mask.begin() + static_cast<ptrdiff_t>(y) * width + left,
                mask.begin() + static_cast<ptrdiff_t>(y) * width + right, 0xFF);
    }
  }
  return mask;
}

}  // namespace orvalis::shell
