/*
 * One background task decodes the controls' art and then the background image, handing the art
 * over through a promise of its own, so TakeArt can return while the background, the task's own
 * result, is still being decoded.
 */
#include "shell/startup_pictures.h"

#include <exception>

#include "skin/pack_ids.h"

namespace orvalis::shell {

StartupPictures::StartupPictures(const skin::TPngPack& pack,
                                 const platform::ResourceArchive& resources)
    : pack_(pack), art_(artDecoded_.get_future()) {
  decoding_ = std::async(std::launch::async, [this, &resources] {
    try {
      artDecoded_.set_value(DecodeLayoutArt(resources));
    } catch (...) {
      artDecoded_.set_exception(std::current_exception());
    }
    ui::TPngImage image;
    pack_.GetImage(skin::kBackgroundImage, image);
    image.Surface();
    return image;
  });
}

LayoutArt StartupPictures::TakeArt() { return art_.get(); }

ui::TPngImage StartupPictures::TakeBackground() {
  if (!background_) return decoding_.get();
  ui::TPngImage image = std::move(*background_);
  background_.reset();
  return image;
}

ui::PictureSize StartupPictures::BackgroundSize() {
  if (const auto size = pack_.ImageSize(skin::kBackgroundImage)) return *size;
  // get() empties the future, so the image is kept in background_, where TakeBackground looks
  // first.
  if (!background_) background_ = decoding_.get();
  return {background_->Width(), background_->Height()};
}

}  // namespace orvalis::shell
