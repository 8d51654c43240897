#pragma once
// A decoded PNG image: what the skin components draw from.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvalis::ui {

// The largest side of an image that can be drawn (what a cairo image surface holds).
inline constexpr int kLargestSurfaceSide = 32767;

// A colour sample premultiplied by its alpha: c × a / 255 rounded to the nearest integer, in
// integer arithmetic ((c × a + 127) div 255).
constexpr uint8_t Premultiplied(uint32_t colour, uint32_t alpha) {
  return static_cast<uint8_t>((colour * alpha + 127) / 255);
}

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size that the header of the PNG datastream at `offset` of `bytes` declares, read without
// decoding the image; nullopt when the bytes there begin no PNG datastream or declare a size
// that cannot be drawn. Decoding may still fail later in the datastream.
std::optional<PictureSize> PngSize(std::string_view bytes, size_t offset = 0);

class TPngImage {
 public:
  // PNG colour types, as the file states them.
  enum ColourType : int { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgba = 6 };

  TPngImage() = default;
  // An image of `width` x `height` from 8-bit RGBA samples, row by row; without `hasAlpha` it
  // stands for an RGB image (its alpha samples are then expected to be 255).
  TPngImage(int width, int height, std::vector<uint8_t> rgba, bool hasAlpha = true);

  // Decodes the one PNG datastream that starts at `offset` of `bytes`, replacing what the
  // image held. Returns the number of bytes the datastream took. Throws std::runtime_error with
  // the decoder's message when the bytes there are no valid PNG.
  size_t LoadFromStream(std::string_view bytes, size_t offset = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int ColourType() const { return colourType_; }
  // True when the file carries transparency: an alpha channel or a tRNS chunk.
  bool HasAlpha() const { return hasAlpha_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Row `y` as 8-bit RGBA samples, 4 × Width() bytes (not premultiplied).
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_ * 4; }
  // Writable: the image drawn next is made from the pixels as they are then.
  uint8_t* Row(int y) {
    drawable_.reset();
    return pixels_.data() + static_cast<size_t>(y) * width_ * 4;
  }

  // Keeps the top-left `width` x `height` region, alpha included.
  void Crop(int width, int height);
  // Makes every pixel opaque; the colour samples stay as they are.
  void DropTransparency();
  // The image as cairo draws it: native-endian ARGB32, each colour sample Premultiplied by its
  // alpha. Made once after a change; take a reference to keep it beyond the image's next change.
  cairo_surface_t* Surface() const;
  // Draws the image scaled into the rectangle (x, y, width, height), blended by its alpha.
  // Nothing is drawn for an empty image or rectangle.
  void Draw(cairo_t* cr, double x, double y, double width, double height) const;

 private:
  std::shared_ptr<cairo_surface_t> MakeDrawable() const;

  int width_ = 0;
  int height_ = 0;
  int colourType_ = kRgba;
  bool hasAlpha_ = false;
  std::vector<uint8_t> pixels_;
  // The pixels as cairo draws them (premultiplied ARGB), made by the first Draw after a change
  // and shared by copies of the image.
  mutable std::shared_ptr<cairo_surface_t> drawable_;
};

}  // namespace orvalis::ui
