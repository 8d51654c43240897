#pragma once
// The launcher's two windows: the background window, which is the pack's image −1 with its
// alpha, and the foreground window above it with the layout's controls, cut to their region.
// They move together; the foreground shows the update job.

#include <memory>

#include "platform/text_list.h"
#include "shell/main_form_controls.h"
#include "shell/window_sink.h"
#include "skin/png_pack.h"
#include "ui/control_window.h"
#include "ui/layered_window.h"
#include "ui/window_drag.h"

namespace orvalis::shell {

class MainWindows {
 public:
  // Builds both windows from `pack` in the language `base` (texts go to `texts`, which the jobs
  // read). Start and Full check begin disabled.
  MainWindows(skin::TPngPack& pack, platform::LockedTextList& texts, int& base);

  // Shows both windows with their top-left corner at (x, y).
  void Show(int x, int y);

  MainFormControls& Controls() { return controls_; }
  update::UiSink& Sink() { return sink_; }
  ui::LayeredWindow& Background() { return *background_; }
  ui::ControlWindow& Foreground() { return foreground_; }

 private:
  MainFormControls controls_;
  std::unique_ptr<ui::LayeredWindow> background_;
  ui::ControlWindow foreground_;
  std::vector<uint8_t> dragMask_;
  ui::WindowDrag drag_;
  WindowSink sink_;
};

}  // namespace orvalis::shell
