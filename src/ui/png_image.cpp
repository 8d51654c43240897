/*
 * Keeps a picture as RGBA samples that are not premultiplied, beside a cairo surface made from
 * them on demand. Loading tries the quick decoder, then libpng, and takes over the result only
 * once decoding has succeeded, so a throw leaves the former picture whole. Changes to the samples
 * drop this image's hold on the surface; copies that share it keep theirs.
 */
#include "ui/png_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ui/png_decoding.h"

namespace orvalis::ui {

TPngImage::TPngImage(int width, int height, std::vector<uint8_t> rgba, bool hasAlpha)
    : width_(width),
      height_(height),
      colourType_(hasAlpha ? kRgba : kRgb),
      hasAlpha_(hasAlpha),
      pixels_(std::move(rgba)) {
  // Checks pixels_, as rgba has already been moved from. A 2 × 2 image needs 16 bytes.
  if (pixels_.size() != static_cast<size_t>(width) * height * 4) {
    throw std::invalid_argument("TPngImage: the samples do not fill the image");
  }
}

void TPngImage::Crop(int width, int height) {
  // Cropping never enlarges: 100 × 50 cropped to 60 × 80 becomes 60 × 50.
  width = std::min(width, width_);
  height = std::min(height, height_);
  std::vector<uint8_t> cropped(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(cropped.data() + static_cast<size_t>(y) * width * 4, Row(y),
                static_cast<size_t>(width) * 4);
  }
  // Row finds its rows by width_, so the old width must stand until the copying is done.
  width_ = width;
  height_ = height;
  pixels_ = std::move(cropped);
  drawable_.reset();
}

void TPngImage::DropTransparency() {
  for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 0xFF;
  drawable_.reset();
  hasAlpha_ = false;
}

std::optional<PictureSize> PngSize(std::string_view bytes, size_t offset) {
  // The signature, then the header chunk first of all: its length (13), its type, the width and
  // the height, each four bytes, most significant first.
  static constexpr std::string_view kStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  if (offset > bytes.size() || bytes.size() - offset < kStart.size() + 8) return std::nullopt;
  const std::string_view header = bytes.substr(offset, kStart.size() + 8);
  if (header.substr(0, kStart.size()) != kStart) return std::nullopt;
  const auto field = [&header](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(header[at + i]);
    return value;
  };
  const uint32_t width = field(kStart.size());
  const uint32_t height = field(kStart.size() + 4);
  // Tested while still unsigned: a side of 0x80000000 would turn negative as an int.
  const auto drawable = [](uint32_t side) { return side >= 1 && side <= kLargestSurfaceSide; };
  if (!drawable(width) || !drawable(height)) return std::nullopt;
  return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

size_t TPngImage::LoadFromStream(std::string_view bytes, size_t offset) {
  std::vector<uint8_t> pixels;
  std::optional<DecodedPng> decoded = DecodePlainPng(bytes, offset, pixels);
  // Whatever the quick way left in pixels is overwritten, as libpng's path sizes and fills the
  // buffer itself.
  if (!decoded) decoded = DecodeWithLibpng(bytes, offset, pixels);
  width_ = decoded->width;
  height_ = decoded->height;
  colourType_ = decoded->colourType;
  hasAlpha_ = decoded->hasAlpha;
  pixels_ = std::move(pixels);
  drawable_.reset();
  // The decoders report an end counted from the start of bytes: offset 100 and end 350 make 250
  // bytes taken.
  return decoded->end - offset;
}

}  // namespace orvalis::ui
