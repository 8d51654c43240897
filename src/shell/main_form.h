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
#include "shell/window_sink.h"
#include "skin/png_pack.h"
#include "ui/control_window.h"
#include "ui/layered_window.h"
#include "ui/window_drag.h"

namespace orvalis::shell {

class MainWindows {
 public:
  // Builds both windows from `pack` and the layout's art in `resources`, in the language `base`
  // (texts go to `texts`, which the jobs read). Start and Full check begin disabled.
  MainWindows(skin::TPngPack& pack, const platform::ResourceArchive& resources,
              platform::LockedTextList& texts, int& base);

  // Shows both windows with their top-left corner at (x, y).
  void Show(int x, int y);
  // Shows both windows centred on the screen.
  void ShowCentred();
  // Minimises the background window; the foreground goes and comes back with it.
  void Minimise();
  // Brings both windows back from the taskbar and above every other window.
  void BringToFront();
  // What a close request on either window (the window manager's close, Alt+F4) does.
  void OnCloseRequest(std::function<void()> handler) { onCloseRequest_ = std::move(handler); }

  MainFormControls& Controls() { return controls_; }
  // The window's side of the language: its base, texts, pack and the controls that change.
  WindowLanguage Language();
  update::UiSink& Sink() { return sink_; }
  ui::LayeredWindow& Background() { return *background_; }
  ui::ControlWindow& Foreground() { return foreground_; }

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnBackgroundState(GtkWidget*, GdkEventWindowState* event, gpointer self);

  skin::TPngPack& pack_;
  platform::LockedTextList& texts_;
  int& base_;
  MainFormControls controls_;
  std::unique_ptr<ui::LayeredWindow> background_;
  ui::ControlWindow foreground_;
  std::vector<uint8_t> dragMask_;
  ui::WindowDrag drag_;
  WindowSink sink_;
  std::function<void()> onCloseRequest_;
};

}  // namespace orvalis::shell
