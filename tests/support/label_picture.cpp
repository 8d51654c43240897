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
#include "skin/png_pack.h"
#include "status_line.h"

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
  ui::TPngImage background;
  pack.GetImage(-1, background);
  const test::StatusLinePicture picture =
      test::DrawStatusLine(std::move(background), platform::Utf8ToUtf16(args[2]));
  std::ofstream out(args[3], std::ios::binary);
  out << picture.width << ' ' << picture.height << '\n';
  out.write(reinterpret_cast<const char*>(picture.pixels.data()),
            static_cast<std::streamsize>(picture.pixels.size() * 4));
  return out ? 0 : 1;
}
