/*
 * Builds the skin windows from what the start-up preparation has ready, and fills them with art,
 * texts, background, shape and drag area. The constructor takes the preparation's results in turn:
 * the background's size, the fonts, the decoded art, then the background itself. Afterwards
 * Language() lends the same controls and texts to the code that switches the language.
 */
#include "shell/main_form.h"

#include "shell/layout_art.h"
#include "shell/localisation.h"
#include "shell/main_form_layout.h"
#include "shell/startup.h"
#include "skin/pack_ids.h"

namespace orvalis::shell {
namespace {

// The windows, made from the background's size while the fonts register on the other processor
// (GTK reads its theme with the first window, the main thread's longest step); then the fonts.
std::unique_ptr<ui::SkinWindows> WindowsThenFonts(StartupPreparation& startup,
                                                  const platform::ResourceArchive& resources) {
  const ui::PictureSize size = startup.BackgroundSize();
  auto windows = std::make_unique<ui::SkinWindows>(
      kMainFormWindow.caption, size.width, size.height,
      resources.Find(platform::ResourceType::Icon, kIconResourceId).value_or(""));
  // Waiting here, inside the initialiser of windows_, means the constructor's body sets captions
  // only once the fonts' registration has ended.
  startup.AwaitFonts();
  return windows;
}

}  // namespace

MainWindows::MainWindows(StartupPreparation& startup, skin::TPngPack& pack,
                         const platform::ResourceArchive& resources,
                         platform::LockedTextList& texts, int& base)
    : pack_(pack),
      texts_(texts),
      base_(base),
      windows_(WindowsThenFonts(startup, resources)),
      sink_({controls_.Label("lblStatus"), controls_.Label("downloadStatus"),
             controls_.Label("speedStatus"), controls_.Bar("file_progress"),
             controls_.Bar("total_progress"), controls_.Button("StartBtn"),
             controls_.Button("FullCheckBtn")},
            jobBoxes_) {
  ApplyLayoutArt(controls_, startup.TakeArt());
  WindowLanguage language = Language();
  UpdateLanguageButtons(pack, base, language.button);
  // No job has run yet, so there is no status suffix to keep.
  ApplyLanguage(language, u"");

  // One premultiplied copy of the image serves both windows.
  ui::TPngImage backgroundImage = startup.TakeBackground();
  // The surface is taken before the next line moves the image into the control; the other way
  // round it would be asked of a moved-from image.
  windows_->SetBackground(backgroundImage.Surface());
  controls_.Image("background").Picture.Assign(std::move(backgroundImage));

  for (ui::TGraphicControl* control : controls_.InOrder()) windows_->Add(control);
  const ControlLayout& panel = *FindControl("Panel1");
  const Region region =
      ForegroundRegion({panel.left, panel.top, panel.width, panel.height}, controls_.Shapes());
  windows_->SetRegion(region.get());
  // Both buttons start disabled and are also handed to the sink above, which serves the update
  // jobs.
  controls_.Button("StartBtn").SetEnabled(false);
  controls_.Button("FullCheckBtn").SetEnabled(false);

  dragMask_ =
      DragMask(kMainFormWindow.clientWidth, kMainFormWindow.clientHeight, controls_.Shapes());
  windows_->DragAt([this](int x, int y) {
    // The mask is stored row by row, so the bounds are tested before it is read. At a width of 10,
    // point (3, 2) is index 23, but (10, 2) would be index 30, the start of row 3. A negative y
    // would become a huge index in the cast.
    return x >= 0 && y >= 0 && x < kMainFormWindow.clientWidth &&
           y < kMainFormWindow.clientHeight &&
           dragMask_[static_cast<size_t>(y) * kMainFormWindow.clientWidth + x] != 0;
  });
}

// The result holds references and a lambda bound to this object, so it must not outlive the
// windows.
WindowLanguage MainWindows::Language() {
  return {base_,
          texts_,
          pack_,
          controls_.Label("lblStatus"),
          controls_.Label("downloadStatus"),
          controls_.Label("speedStatus"),
          controls_.Label("totalProgress"),
          controls_.Label("fileProgress"),
          controls_.Label("ChooseLang"),
          [this](const char* name) -> skin::TImgBtn& { return controls_.Button(name); }};
}

}  // namespace orvalis::shell
