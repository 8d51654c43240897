#pragma once
// The launcher's two windows: the background window, which is the pack's image −1 with its
// alpha, and the foreground window above it with the layout's controls, cut to their region.
// They move together; the foreground shows the update job.

#include <functional>
#include <memory>

#include "platform/resources.h"
#include "platform/text_list.h"
#include "shell/localisation.h"
#include "shell/main_form_controls.h"
#include "shell/startup_preparation.h"
#include "shell/window_sink.h"
#include "skin/png_pack.h"
#include "ui/dialog_presenter.h"
#include "ui/skin_windows.h"

namespace orvalis::shell {

class MainWindows {
 public:
  // Builds both windows from `startup` (the fonts, the background and the layout's art, made on
  // another processor: each is waited for only when it is needed), `pack` and `resources`, in
  // the language `base` (texts go to `texts`, which the jobs read). Start and Full check begin
  // disabled.
  MainWindows(StartupPreparation& startup, skin::TPngPack& pack,
              const platform::ResourceArchive& resources, platform::LockedTextList& texts,
              int& base);

  // Both windows: shown, moved, minimised and closed as one.
  ui::SkinWindows& Windows() { return *windows_; }
  MainFormControls& Controls() { return controls_; }
  // The window's side of the language: its base, texts, pack and the controls that change.
  WindowLanguage Language();
  update::UiSink& Sink() { return sink_; }

 private:
  skin::TPngPack& pack_;
  platform::LockedTextList& texts_;
  int& base_;
  // Before the controls, whose captions are measured in the fonts that register meanwhile.
  std::unique_ptr<ui::SkinWindows> windows_;
  MainFormControls controls_;
  std::vector<uint8_t> dragMask_;
  // The job's boxes: the desktop's own dialogs, modal on the main thread.
  ui::DialogPresenter jobBoxes_;
  WindowSink sink_;
};

}  // namespace orvalis::shell
