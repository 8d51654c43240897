/*
 * Draws one label over a background picture on an off-screen canvas, using the form's own
 * controls, and copies out just the label's rectangle.
 */
#include "status_line.h"

#include "shell/main_form_controls.h"
#include "ui/control_host.h"
#include "ui/surface.h"

namespace orvalis::test {

StatusLinePicture DrawStatusLine(ui::TPngImage background, const std::u16string& caption) {
  shell::MainFormControls controls;
  controls.Image("background").Picture.Assign(std::move(background));
  ui::TLabel& label = controls.Label("lblStatus");
  label.SetFontName("Cambria");
  label.SetCaption(caption);
  ui::ControlHost host;
  host.Add(&controls.Image("background"));
  host.Add(&label);
  // In canvas coordinates: it must lie within 1252 by 916, or the copy below would read outside
  // the pixels.
  const cairo_rectangle_int_t area = {label.Left, label.Top, label.Width(), label.Height()};
  cairo_surface_t* canvas = ui::NewImageSurface(CAIRO_FORMAT_RGB24, 1252, 916);
  cairo_t* cr = cairo_create(canvas);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  host.Paint(cr, area);
  cairo_destroy(cr);
  // Cairo may hold drawing back, so it is flushed before the memory is read directly.
  cairo_surface_flush(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  const unsigned char* data = cairo_image_surface_get_data(canvas);
  StatusLinePicture picture{area.width, area.height, {}};
  for (int y = area.y; y < area.y + area.height; ++y) {
    // The stride counts bytes, so the row is found before the cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    picture.pixels.insert(picture.pixels.end(), row + area.x, row + area.x + area.width);
  }
  cairo_surface_destroy(canvas);
  return picture;
}

}  // namespace orvalis::test
