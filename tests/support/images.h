#pragma once
// Small images made by the tests themselves.

#include <cstdint>
#include <functional>

#include "ui/png_image.h"

namespace orvalis::test {

// An image whose pixel (x, y) is `colour(x, y)` as 0xAARRGGBB.
inline ui::TPngImage MakeImage(int width, int height,
                               const std::function<uint32_t(int x, int y)>& colour) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
    }
  }
  return ui::TPngImage(width, height, std::move(rgba));
}

inline ui::TPngImage Solid(int width, int height, uint32_t colour) {
  return MakeImage(width, height, [colour](int, int) { return colour; });
}

}  // namespace orvalis::test
