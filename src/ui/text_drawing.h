#pragma once
// One line of text drawn onto a cairo surface by the system's own text engine (Pango on Linux,
// GDI on Windows): a face at a character height in pixels, one colour, its edges smoothed per
// colour channel for an LCD or in grey.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::ui {

struct TextFont {
  std::string face;
  double pixels = 12.0;  // character height
};

// The width `text` takes in `font`, in pixels.
int TextWidth(const TextFont& font, const std::u16string& text);

// Draws `text` in `font` and the colour `argb` (0xAARRGGBB, not premultiplied) with its top-left
// corner at (x, y) in `cr`'s user space, within `cr`'s clip. `subpixel`: the edges are smoothed
// per colour channel, which needs an opaque surface beneath; otherwise in grey.
void DrawTextLine(cairo_t* cr, const TextFont& font, uint32_t argb, const std::u16string& text,
                  double x, double y, bool subpixel);

// A line the text engine is readied with.
struct TextSample {
  TextFont font;
  std::u16string text;
  bool subpixel = false;
};

// Measures and draws each sample once, onto a surface of its own.
void DrawEachOnce(const std::vector<TextSample>& samples);

// The text engine readied on one thread for another: the fonts of the samples looked up and
// opened and their glyphs drawn, so that the thread that draws the windows finds them ready.
// Made on any thread once the fonts are registered, where nothing else draws text meanwhile;
// then the drawing thread calls Use before it draws any text, and the making thread draws no
// more text.
class PreparedText {
 public:
  PreparedText();
  explicit PreparedText(const std::vector<TextSample>& samples);
  ~PreparedText();
  PreparedText(PreparedText&&) noexcept;
  PreparedText& operator=(PreparedText&&) noexcept;

  // What was prepared becomes the calling thread's text engine.
  void Use();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace orvalis::ui
