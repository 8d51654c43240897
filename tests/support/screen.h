#pragma once
// What window tests look at: a stand-in for the desktop behind the launcher, time for the
// windows to be drawn, and screenshots of the whole screen.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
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

// Screenshots into `file`, taken while the main loop runs, until one `shows` what the test
// waits for or `seconds` have passed: the first that shows it, or the last taken. A window test
// checks the pixels of what this returns, never of a screen taken after a fixed pause.
std::unique_ptr<Screenshot> ScreenWhen(const std::string& file,
                                       const std::function<bool(const Screenshot&)>& shows,
                                       double seconds = 20);

}  // namespace orvalis::test
