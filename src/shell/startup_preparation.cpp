/*
 * Runs four stages in one task: the pack, the fonts and text, the art, the background. The first
 * three settle a promise each, so the main thread waits just for the stage it needs, and an error
 * surfaces in the method that reads that promise. The background is the task's own return value.
 */
#include "shell/startup_preparation.h"

#include <exception>
#include <type_traits>

#include "platform/text.h"
#include "shell/interface_fonts.h"
#include "shell/main_form_layout.h"
#include "skin/pack_ids.h"

namespace orvalis::shell {
namespace {

// Settles `promise` with what `make` returns or raises. False when it raised.
template <typename T, typename Make>
bool Settle(std::promise<T>& promise, Make make) {
  // A raised error is kept in the promise instead of leaving the task, so the later stages still
  // run.
  try {
    if constexpr (std::is_void_v<T>) {
      make();
      promise.set_value();
    } else {
      promise.set_value(make());
    }
    return true;
  } catch (...) {
    promise.set_exception(std::current_exception());
    return false;
  }
}

// Every label's caption in its font, as the windows first draw it.
std::vector<ui::TextSample> LabelSamples() {
  std::vector<ui::TextSample> samples;
  for (const ControlLayout& layout : kMainFormControls) {
    if (layout.kind != ControlKind::Label || *layout.caption == '\0') continue;
    // Layout heights are negative for a character height in pixels: -11 becomes size 11.0.
    const ui::TextFont font{layout.fontFace, static_cast<double>(-layout.fontHeight)};
    const std::u16string caption = platform::Widen(layout.caption);
    samples.push_back({font, caption, false});
    if (layout.quality == FontQuality::ClearType) samples.push_back({font, caption, true});
  }
  return samples;
}

}  // namespace

StartupPreparation::StartupPreparation(const platform::StringTable& texts, skin::TPngPack& pack,
                                       int packId, const platform::ResourceArchive& resources)
    : pack_(pack),
      fonts_(fontsRegistered_.get_future()),
      packReady_(packLoaded_.get_future()),
      art_(artDecoded_.get_future()) {
  decoding_ = std::async(std::launch::async, [this, &texts, packId, &resources] {
    const bool packLoaded = Settle(packLoaded_, [&] { pack_.Load(packId); });
    Settle(fontsRegistered_, [&] {
      std::string failedStep = RegisterInterfaceFonts(texts, resources);
      // Written before the promise is settled, so once fonts_.get() has returned the main thread
      // can use text_ without a lock; a failed step leaves it unprepared.
      if (failedStep.empty()) text_ = ui::PreparedText(LabelSamples());
      return failedStep;
    });
    Settle(artDecoded_, [&] { return DecodeLayoutArt(resources); });
    ui::TPngImage image;
    if (!packLoaded) return image;  // BackgroundSize raises the pack's error first
    pack_.GetImage(skin::kBackgroundImage, image);
    image.Surface();
    return image;
  });
}

void StartupPreparation::AwaitFonts() {
  EndOnFontFailure(fonts_.get());
  text_.Use();
}

LayoutArt StartupPreparation::TakeArt() { return art_.get(); }

ui::TPngImage StartupPreparation::TakeBackground() {
  if (!background_) return decoding_.get();
  ui::TPngImage image = std::move(*background_);
  background_.reset();
  return image;
}

ui::PictureSize StartupPreparation::BackgroundSize() {
  // Load fills the pack on the other thread, so ImageSize has to come after this wait; get() also
  // empties the future, which rules out a second call.
  packReady_.get();
  if (const auto size = pack_.ImageSize(skin::kBackgroundImage)) return *size;
  // Kept for TakeBackground, since decoding_ gives its result once.
  if (!background_) background_ = decoding_.get();
  return {background_->Width(), background_->Height()};
}

}  // namespace orvalis::shell
