// label_picture LAUNCHER CAPTION OUT: draws the launcher's status line with CAPTION over its
// background, as its foreground window draws it, with the pack and the font bound into LAUNCHER;
// writes "<width> <height>\n" and then the area's pixels (0xAARRGGBB, little-endian) to OUT. The
// window tests compare the screen with it where the system's own text engine draws the text.

#include <cstdio>
#include <fstream>

#include "platform/process.h"
#include "platform/resources.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "shell/interface_fonts.h"
#include "shell/main_form_controls.h"
#include "skin/png_pack.h"
#include "ui/control_host.h"
#include "ui/surface.h"

int main(int argc, char** argv) {
  using namespace orvalis;
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: label_picture LAUNCHER CAPTION OUT\n");
    return 2;
  }
  const platform::ResourceArchive resources = platform::ResourceArchive::Read(args[1]);
  if (!shell::RegisterInterfaceFonts(platform::BuiltInStringTable(), resources).empty()) {
    std::fprintf(stderr, "label_picture: the launcher's font cannot be registered\n");
    return 1;
  }
  skin::TPngPack pack(1, resources);
  shell::MainFormControls controls;
  ui::TPngImage background;
  pack.GetImage(-1, background);
  controls.Image("background").Picture.Assign(std::move(background));
  ui::TLabel& label = controls.Label("lblStatus");
  label.SetFontName("Cambria");
  label.SetCaption(platform::Utf8ToUtf16(args[2]));
  ui::ControlHost host;
  host.Add(&controls.Image("background"));
  host.Add(&label);
  const cairo_rectangle_int_t area = {label.Left, label.Top, label.Width(), label.Height()};
  cairo_surface_t* canvas = ui::NewImageSurface(CAIRO_FORMAT_RGB24, 1252, 916);
  cairo_t* cr = cairo_create(canvas);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  host.Paint(cr, area);
  cairo_destroy(cr);
  cairo_surface_flush(canvas);
  std::ofstream out(args[3], std::ios::binary);
  out << area.width << ' ' << area.height << '\n';
  const int stride = cairo_image_surface_get_stride(canvas);
  const unsigned char* data = cairo_image_surface_get_data(canvas);
  for (int y = area.y; y < area.y + area.height; ++y) {
    out.write(reinterpret_cast<const char*>(data + static_cast<ptrdiff_t>(y) * stride + area.x * 4),
              static_cast<std::streamsize>(area.width) * 4);
  }
  cairo_surface_destroy(canvas);
  return out ? 0 : 1;
}
