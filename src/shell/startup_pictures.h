#pragma once
// The pictures of the first frame, decoded and made drawable on another processor while the
// main thread loads the fonts and makes the windows: the controls' art first, then the
// background, the largest.

#include <future>
#include <optional>

#include "platform/resources.h"
#include "shell/layout_art.h"
#include "skin/png_pack.h"
#include "ui/png_image.h"

namespace orvalis::shell {

class StartupPictures {
 public:
  // Begins with `pack` loaded; both must outlive this object, which waits for the decoding.
  StartupPictures(const skin::TPngPack& pack, const platform::ResourceArchive& resources);

  // Each waits for its picture and raises what decoding it raised. Once each.
  LayoutArt TakeArt();
  ui::TPngImage TakeBackground();
  // The background's size, from its header when it has one, else once it is decoded (or its
  // error).
  ui::PictureSize BackgroundSize();

 private:
  const skin::TPngPack& pack_;
  std::promise<LayoutArt> artDecoded_;
  std::future<LayoutArt> art_;
  std::optional<ui::TPngImage> background_;
  // Last: destroyed first, it waits for the decoding, which uses the members above.
  std::future<ui::TPngImage> decoding_;
};

}  // namespace orvalis::shell
