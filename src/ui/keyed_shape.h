#pragma once
// The shape of a window keyed on pure white: the pixels of its region whose colour is not pure
// white, kept up to date area by area as its canvas is painted. The desktop's windows have no
// colour key of their own that holds together with a region (X has none; Wine's layered windows
// drop the region), so the white pixels are cut out of the shape instead.

#include <cairo.h>

namespace orvalis::ui {

class KeyedShape {
 public:
  KeyedShape() : shape_(cairo_region_create()) {}
  ~KeyedShape();
  KeyedShape(const KeyedShape&) = delete;
  KeyedShape& operator=(const KeyedShape&) = delete;

  // Only these pixels may belong to the shape (all of them until set). Takes a reference; the
  // shape follows at the next Update of the whole canvas.
  void SetRegion(cairo_region_t* region);
  // Brings `area` of the shape up to date with the RGB24 or ARGB32 `canvas`. True when the shape
  // changed.
  bool Update(cairo_surface_t* canvas, const cairo_rectangle_int_t& area);
  // The shape as last updated; owned by this object.
  cairo_region_t* Shape() const { return shape_; }

 private:
  cairo_region_t* region_ = nullptr;
  cairo_region_t* shape_;
};

}  // namespace orvalis::ui
