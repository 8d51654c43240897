#pragma once
// An off-screen bitmap: a cairo image surface of a given size and pixel format.

#include <cairo.h>

#include <cstdint>

namespace orvalis::ui {

class TBitmap {
 public:
  enum class Format { Rgb24 = CAIRO_FORMAT_RGB24, Argb32 = CAIRO_FORMAT_ARGB32 };
  explicit TBitmap(Format format = Format::Rgb24) : format_(format) {}
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  ~TBitmap();

  // Gives the bitmap this size; its content is kept only while the size stays the same.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The bitmap's pixels, to be read or shown.
  cairo_surface_t* Surface() const { return surface_; }
  // The surface to draw into: the bitmap's own (a shared one is copied first).
  cairo_surface_t* DrawingSurface();
  // The bitmap shows `image`, a surface that nobody draws into, instead of a copy of it, until
  // it is drawn into (a reference is kept). False, and nothing changes, when `image` is not an
  // image surface of the bitmap's size and format.
  bool Share(cairo_surface_t* image);
  // The pixel at (x, y) as 0xAARRGGBB (alpha 0xFF for Rgb24), colour not premultiplied.
  uint32_t Pixel(int x, int y) const;

 private:
  Format format_;
  int width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  bool shared_ = false;
};

}  // namespace orvalis::ui
