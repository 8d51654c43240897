#pragma once
// What window tests look at: a stand-in for the desktop behind the launcher, time for the
// windows to be drawn, and screenshots of the whole screen.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "ui/png_image.h"

namespace orvalis::test {

// A borderless window painted in `rgb` (0xRRGGBB) at (x, y): what lies behind the launcher.
GtkWidget* ShowBackdrop(int x, int y, int width, int height, uint32_t rgb);

// Runs the main loop for half a second, so that shown windows are mapped and drawn.
void Settle();

// The whole screen, taken with `import -window root` into `file`.
class Screenshot {
 public:
  explicit Screenshot(const std::string& file);
  // The pixel at (x, y) as 0xFFRRGGBB.
  uint32_t At(int x, int y) const;

 private:
  ui::TPngImage image_;
};

}  // namespace orvalis::test
