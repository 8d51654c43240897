#pragma once
// What the first frame needs that the main thread need not make itself, made on another
// processor from the program's start, while the main thread reaches the desktop and makes the
// windows: the pack loaded, the interface fonts registered and the text engine readied with
// the labels' fonts, then the controls' art and the background decoded, the largest last.

#include <future>
#include <optional>
#include <string>

#include "platform/resources.h"
#include "platform/string_table.h"
#include "shell/layout_art.h"
#include "skin/png_pack.h"
#include "ui/png_image.h"
#include "ui/text_drawing.h"

namespace orvalis::shell {

class StartupPreparation {
 public:
  // Loads `pack` with `packId` from `resources` (untouched by anyone else until BackgroundSize
  // has returned). `texts`, `pack` and `resources` must outlive this object, which waits for the
  // work.
  StartupPreparation(const platform::StringTable& texts, skin::TPngPack& pack, int packId,
                     const platform::ResourceArchive& resources);

  // Each of the following once, in this order.
  // The background's size, from its header when it has one, else once it is decoded (or its
  // error). Waits for the pack first, and raises what loading it raised.
  ui::PictureSize BackgroundSize();
  // Waits for the fonts of `texts`' language blocks, and makes the text engine readied with them
  // this thread's. A font that cannot be registered ends the program (EndOnFontFailure).
  void AwaitFonts();
  // Each waits for its picture and raises what decoding it raised.
  LayoutArt TakeArt();
  ui::TPngImage TakeBackground();

 private:
  skin::TPngPack& pack_;
  std::promise<std::string> fontsRegistered_;
  std::future<std::string> fonts_;
  ui::PreparedText text_;  // made before fontsRegistered_ is settled
  std::promise<void> packLoaded_;
  std::future<void> packReady_;
  std::promise<LayoutArt> artDecoded_;
  std::future<LayoutArt> art_;
  std::optional<ui::TPngImage> background_;
  // Last: destroyed first, it waits for the work, which uses the members above.
  std::future<ui::TPngImage> decoding_;
};

}  // namespace orvalis::shell
