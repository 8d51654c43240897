/*
 * Manages one cairo surface that is either the bitmap's own or a shared image held by reference.
 * Share swaps in the image and sets shared_; DrawingSurface replaces it with a private copy before
 * anyone draws, so the other holders of the image see no change. SetSize drops either kind and
 * starts a new surface.
 */
#include "ui/bitmap.h"

#include <cstddef>

#include "ui/surface.h"

namespace orvalis::ui {

TBitmap::~TBitmap() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void TBitmap::SetSize(int width, int height) {
  if (surface_ != nullptr && width == width_ && height == height_) return;
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  width_ = width < 0 ? 0 : width;
  height_ = height < 0 ? 0 : height;
  surface_ = nullptr;
  shared_ = false;
  surface_ = NewImageSurface(static_cast<cairo_format_t>(format_), width_, height_);
}

// May replace surface_, so a pointer taken from Surface() earlier must not be used after this
// call.
cairo_surface_t* TBitmap::DrawingSurface() {
  if (!shared_) return surface_;
  cairo_surface_t* own = NewImageSurface(static_cast<cairo_format_t>(format_), width_, height_);
  cairo_t* cr = cairo_create(own);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface_);
  surface_ = own;
  shared_ = false;
  return surface_;
}

bool TBitmap::Share(cairo_surface_t* image) {
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(image) != static_cast<cairo_format_t>(format_) ||
      cairo_image_surface_get_width(image) != width_ ||
      cairo_image_surface_get_height(image) != height_) {
    return false;
  }
  cairo_surface_t* const before = surface_;
  // The new reference is taken before the old one is dropped, so sharing the surface already held
  // cannot free it.
  surface_ = cairo_surface_reference(image);
  shared_ = true;
  if (before != nullptr) cairo_surface_destroy(before);
  return true;
}

uint32_t TBitmap::Pixel(int x, int y) const {
  if (surface_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(
      data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_) + x * 4);
  if (format_ == Format::Rgb24) return 0xFF000000 | (p & 0xFFFFFF);
  const uint32_t a = p >> 24;
  if (a == 0) return 0;
  // Argb32 stores colour multiplied by alpha; this divides it out, rounding to nearest. With a =
  // 128, a stored 64 becomes (16320 + 64) / 128 = 128.
  const auto unpremultiply = [a](uint32_t c) { return (c * 255 + a / 2) / a; };
  return a << 24 | unpremultiply(p >> 16 & 0xFF) << 16 | unpremultiply(p >> 8 & 0xFF) << 8 |
         unpremultiply(p & 0xFF);
}

}  // namespace orvalis::ui
