#pragma once
// Drawing helpers for the skin's pictures: surfaces, shapes, soft shadows, text in the skin's
// font, and writing a picture as an 8-bit RGBA PNG.

#include <cairo.h>

#include <cstdint>
#include <string>

namespace orvalis::skinart {

// The face the art's text is set in: the launcher's own font, registered under this name.
inline constexpr const char* kArtFace = "Orvalis Skin";

struct Rgb {
  double r, g, b;
};
// 0xRRGGBB as cairo's colour.
constexpr Rgb Hex(uint32_t rgb) {
  return {(rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}
void SetColour(cairo_t* cr, Rgb colour, double alpha = 1.0);

// A transparent ARGB32 surface and a context on it; both go when the Canvas does.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Writes the picture as a PNG. Pure white is the launcher's see-through colour: a pixel that
  // would come out as white is written a shade darker.
  void WritePng(const std::string& file);

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A rectangle with rounded corners as the current path.
void RoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius);

// Blurs an ARGB32 surface in place: three box passes of `radius` pixels each way, close to a
// Gaussian.
void Blur(cairo_surface_t* surface, int radius);

// Lays `text` out in the art's face at `pixels` height (bold when asked) and draws it centred
// on (cx, cy) in the current source, offset by (dx, dy).
void CentredText(cairo_t* cr, const std::string& text, double pixels, bool bold, double cx,
                 double cy);
// The same text as a path (for outlines and gradients), centred on (cx, cy).
void CentredTextPath(cairo_t* cr, const std::string& text, double pixels, bool bold, double cx,
                     double cy, double letterSpacing = 0);

}  // namespace orvalis::skinart
