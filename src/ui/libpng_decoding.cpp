/*
 * Decodes a PNG held in memory through libpng into 8-bit RGBA rows. One Source serves as both
 * libpng's read pointer and its error pointer: it carries the read position along and the error
 * message out. Errors jump back to the setjmp in Decode, which frees libpng's structures and
 * returns false; DecodeWithLibpng then throws, outside the frames that the jump leaves.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ui/png_decoding.h"
#include "ui/png_image.h"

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
  // The position never passes the size, so this subtraction cannot wrap, whereas position + length
  // could. With 4 bytes left, a read of 8 ends in OnError.
  if (source->size - source->position < length) png_error(png, "the datastream is cut short");
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

void OnError(png_structp png, png_const_charp message) {
  // Copied before the jump, cut to 255 characters, because libpng may have built the message in a
  // stack frame that the jump discards.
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

// libpng reports errors by longjmp; nothing with a destructor may live in this frame, and a
// local changed after setjmp must be volatile to be seen by the error path.
bool Decode(Source& source, Decoded& out, std::vector<uint8_t>& pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  png_bytep* volatile rows = nullptr;
  // When info is null, setjmp is not reached; rows is still null then, which png_free accepts.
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
      static_cast<uint64_t>(out.width) * out.height > kMostPngPixels) {
    std::snprintf(source.error, sizeof source.error,
                  "the picture is %u × %u pixels; at most %d a side and %llu in all can be drawn",
                  out.width, out.height, kLargestSurfaceSide,
                  static_cast<unsigned long long>(kMostPngPixels));
    // Jumps directly, since png_error would have OnError overwrite the message just written.
    png_longjmp(png, 1);
  }
  // Together these bring each kind of PNG to four bytes a pixel, which the buffer size and row
  // pointers below rely on; the 0xFF filler goes only to pictures without alpha.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The buffer is the caller's, so a later jump skips no destructor of it. A 3 × 2 picture takes
  // 24 bytes, its second row starting at byte 12.
  pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * (out.height + 1)));
  for (png_uint_32 y = 0; y < out.height; ++y)
    rows[y] = pixels.data() + static_cast<size_t>(y) * out.width * 4;
  png_read_image(png, rows);
  // Reads on through IEND, so that source.position ends just after the datastream.
  png_read_end(png, nullptr);
  png_free(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

DecodedPng DecodeWithLibpng(std::string_view bytes, size_t offset, std::vector<uint8_t>& rgba) {
  // An offset past the end is clamped to it, which keeps ReadBytes' subtraction valid; the first
  // read then fails.
  Source source{bytes.data(), bytes.size(), offset > bytes.size() ? bytes.size() : offset, ""};
  Decoded decoded;
  if (!Decode(source, decoded, rgba)) {
    throw std::runtime_error(std::string("PNG: ") +
                             (source.error[0] != '\0' ? source.error : "cannot decode"));
  }
  return {static_cast<int>(decoded.width), static_cast<int>(decoded.height), decoded.colourType,
          decoded.hasAlpha, source.position};
}

}  // namespace orvalis::ui
