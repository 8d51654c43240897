/*
 * Holds the in-memory ARGB32 picture that the painters draw on, and the shape, blur and text
 * helpers they use. Both text calls take the same path: build a layout, place it by its ink, then
 * show it or add its outline to the path. The drawing helpers share state only through the cairo
 * context, whose source, path and current point carry over between calls. Blur and WritePng edit
 * the pixel bytes directly, so each flushes the surface first and marks it dirty afterwards.
 */
#include "canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "ui/gtk/text_layout.h"
#include "ui/surface.h"

namespace orvalis::skinart {
namespace {

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* TextLayout(cairo_t* cr, const std::string& text, double pixels, bool bold,
                        double letterSpacing) {
  PangoLayout* layout = ui::NewTextLayout(cr, kArtFace, pixels, bold, CAIRO_ANTIALIAS_GRAY);
  if (letterSpacing != 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    // Pango measures spacing in units of 1/PANGO_SCALE, so 10 pixels become 10240. The list takes
    // over the attribute, and the layout keeps its own reference to the list, which is why only
    // the list is released here.
    pango_attr_list_insert(
        attributes, pango_attr_letter_spacing_new(static_cast<int>(letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

// Moves to where the layout's ink is centred on (cx, cy).
void MoveToCentre(cairo_t* cr, PangoLayout* layout, double cx, double cy) {
  // Ink extents are relative to the layout's origin. With cx 50, ink.x 2 and a width of 30 the
  // origin goes to 33, and the ink spans 35 to 65. Using the ink and not the logical box centres
  // the visible letters, whatever their ascenders or descenders.
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  cairo_move_to(cr, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0);
}

// One box-blur pass along rows (or columns) of premultiplied samples.
void BoxPass(std::vector<float>& samples, int width, int height, int radius, bool alongRows) {
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  // The window needs the old values after `at` has overwritten them, so each line is copied first.
  std::vector<float> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    const auto at = [&](int i) -> float& {
      return alongRows ? samples[static_cast<size_t>(l) * width + i]
                       : samples[static_cast<size_t>(i) * width + l];
    };
    for (int i = 0; i < length; ++i) line[i] = at(i);
    double sum = 0;
    // The window around sample i is [i - radius, i + radius]; outside the line counts as 0.
    for (int i = 0; i <= radius && i < length; ++i) sum += line[i];
    for (int i = 0; i < length; ++i) {
      at(i) = static_cast<float>(sum / (2 * radius + 1));
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= line[out];
      if (in < length) sum += line[in];
    }
  }
}

}  // namespace

void SetColour(cairo_t* cr, Rgb colour, double alpha) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

// cr_ is made from surface_, so surface_ must stay declared before it in the class: members are
// initialised in that order.
Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(ui::NewImageSurface(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Canvas::WritePng(const std::string& file) {
  cairo_surface_flush(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  for (int y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      // A fully transparent pixel also has all samples equal to its alpha, but subtracting 1 from
      // 0 would wrap round to opaque white, hence the test for 0.
      const uint32_t a = row[x] >> 24;
      // Premultiplied samples equal to alpha come out as 255 each: white.
      if (a != 0 && (row[x] & 0xFF) == a && (row[x] >> 8 & 0xFF) == a &&
          (row[x] >> 16 & 0xFF) == a) {
        // Lowers only blue, the lowest byte: 0x80808080 becomes 0x8080807F. This changes the
        // canvas itself, not a copy.
        row[x] -= 1;
      }
    }
  }
  cairo_surface_mark_dirty(surface_);
  if (cairo_surface_write_to_png(surface_, file.c_str()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(file + ": cannot write the picture");
  }
}

void RoundedRect(cairo_t* cr, double x, double y, double width, double height, double radius) {
  // Starts a new subpath, so no line is drawn from an earlier current point and the shape can join
  // others in one path. The arcs run clockwise from the top right, and cairo adds the straight
  // sides between them.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void Blur(cairo_surface_t* surface, int radius) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The channels can be blurred separately because the samples are premultiplied: transparent
  // pixels add no colour of their own.
  for (int channel = 0; channel < 4; ++channel) {
    std::vector<float> samples(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        samples[static_cast<size_t>(y) * width + x] = data[y * stride + x * 4 + channel];
      }
    }
    for (int pass = 0; pass < 3; ++pass) {
      BoxPass(samples, width, height, radius, true);
      BoxPass(samples, width, height, radius, false);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The clamp catches small rounding errors of the running sum before the value is narrowed
        // to a byte.
        data[y * stride + x * 4 + channel] = static_cast<unsigned char>(
            std::lround(std::clamp(samples[static_cast<size_t>(y) * width + x], 0.0f, 255.0f)));
      }
    }
  }
  cairo_surface_mark_dirty(surface);
}

void CentredText(cairo_t* cr, const std::string& text, double pixels, bool bold, double cx,
                 double cy) {
  PangoLayout* layout = TextLayout(cr, text, pixels, bold, 0);
  MoveToCentre(cr, layout, cx, cy);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void CentredTextPath(cairo_t* cr, const std::string& text, double pixels, bool bold, double cx,
                     double cy, double letterSpacing) {
  PangoLayout* layout = TextLayout(cr, text, pixels, bold, letterSpacing);
  MoveToCentre(cr, layout, cx, cy);
  // Only adds to the path; the caller strokes or fills it.
  pango_cairo_layout_path(cr, layout);
  g_object_unref(layout);
}

}  // namespace orvalis::skinart
