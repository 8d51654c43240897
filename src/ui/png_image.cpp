#include "ui/png_image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace orvalis::ui {
namespace {

struct Source {
  const char* data;
  size_t size;
  size_t position;
  char error[256];
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->size - source->position < length) png_error(png, "the datastream is cut short");
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(source->error, sizeof source->error, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Decoded {
  png_uint_32 width = 0, height = 0;
  int colourType = 0;
  bool hasAlpha = false;
};

// The most pixels a picture may have: far more than a launcher's skin needs, little enough that
// a small file claiming a huge picture cannot make the program reserve gigabytes.
constexpr uint64_t kMostPixels = uint64_t{1} << 24;

// libpng reports errors by longjmp; nothing with a destructor may live in this frame, and a
// local changed after setjmp must be volatile to be seen by the error path.
bool Decode(Source& source, Decoded& out, std::vector<uint8_t>& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  png_bytep* volatile rows = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadBytes);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colourType = png_get_color_type(png, info);
  out.hasAlpha =
      (out.colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Refused before anything is reserved for it.
  if (out.width > kLargestSurfaceSide || out.height > kLargestSurfaceSide ||
      static_cast<uint64_t>(out.width) * out.height > kMostPixels) {
    std::snprintf(source.error, sizeof source.error,
                  "the picture is %u × %u pixels; at most %d a side and %llu in all can be drawn",
                  out.width, out.height, kLargestSurfaceSide,
                  static_cast<unsigned long long>(kMostPixels));
    png_longjmp(png, 1);
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * (out.height + 1)));
  for (png_uint_32 y = 0; y < out.height; ++y)
    rows[y] = pixels.data() + static_cast<size_t>(y) * out.width * 4;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_free(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

TPngImage::TPngImage(int width, int height, std::vector<uint8_t> rgba, bool hasAlpha)
    : width_(width),
      height_(height),
      colourType_(hasAlpha ? kRgba : kRgb),
      hasAlpha_(hasAlpha),
      pixels_(std::move(rgba)) {
  if (pixels_.size() != static_cast<size_t>(width) * height * 4) {
    throw std::invalid_argument("TPngImage: the samples do not fill the image");
  }
}

void TPngImage::Crop(int width, int height) {
  width = std::min(width, width_);
  height = std::min(height, height_);
  std::vector<uint8_t> cropped(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(cropped.data() + static_cast<size_t>(y) * width * 4, Row(y),
                static_cast<size_t>(width) * 4);
  }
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
  const auto drawable = [](uint32_t side) { return side >= 1 && side <= kLargestSurfaceSide; };
  if (!drawable(width) || !drawable(height)) return std::nullopt;
  return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

size_t TPngImage::LoadFromStream(std::string_view bytes, size_t offset) {
  Source source{bytes.data(), bytes.size(), offset > bytes.size() ? bytes.size() : offset, ""};
  Decoded decoded;
  std::vector<uint8_t> pixels;
  if (!Decode(source, decoded, pixels)) {
    throw std::runtime_error(std::string("PNG: ") +
                             (source.error[0] != '\0' ? source.error : "cannot decode"));
  }
  width_ = static_cast<int>(decoded.width);
  height_ = static_cast<int>(decoded.height);
  colourType_ = decoded.colourType;
  hasAlpha_ = decoded.hasAlpha;
  pixels_ = std::move(pixels);
  drawable_.reset();
  return source.position - offset;
}

}  // namespace orvalis::ui
