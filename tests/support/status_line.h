#pragma once
// The launcher's status line as its foreground window draws it, to compare with the screen.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/png_image.h"

namespace orvalis::test {

// lblStatus's area drawn with `caption` in the face "Cambria" over `background` (the pack's
// picture −1): its pixels (0xAARRGGBB) row by row.
struct StatusLinePicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
StatusLinePicture DrawStatusLine(ui::TPngImage background, const std::u16string& caption);

}  // namespace orvalis::test
