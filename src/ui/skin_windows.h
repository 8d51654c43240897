#pragma once
// The launcher's two top-level windows, moved, minimised, restored and closed as one. The
// background is a picture with per-pixel alpha: the desktop shows through its transparent
// pixels, and the pointer passes through them. The foreground lies above it at the same place,
// shows the graphic controls, is cut to a region, lets whatever lies beneath show through its pure
// white pixels, and has no taskbar entry of its own. A drag begun anywhere on the background, or
// where the owner says on the foreground, moves both.

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/graphic_control.h"
#include "ui/news_view.h"
#include "update/ui_sink.h"

namespace orvalis::ui {

class SkinWindows {
 public:
  // Both windows `width` × `height`; `icon`: a PNG file shown for the windows on the taskbar
  // (none when empty or not a picture). Neither window is shown yet, and the background has no
  // picture: it may still be decoding while the windows are made.
  SkinWindows(const std::string& title, int width, int height, std::string_view icon);
  ~SkinWindows();
  SkinWindows(const SkinWindows&) = delete;
  SkinWindows& operator=(const SkinWindows&) = delete;

  // The background's picture: a premultiplied ARGB32 surface of the windows' size (a reference
  // is kept). Before Show.
  void SetBackground(cairo_surface_t* background);
  // Adds a control (not owned) to the foreground, on top of the others.
  void Add(TGraphicControl* control);
  // The foreground's region: only these pixels belong to it. Takes a reference.
  void SetRegion(cairo_region_t* region);
  // A left press at a foreground point where `dragAt` answers true drags both windows instead of
  // reaching a control.
  void DragAt(std::function<bool(int x, int y)> dragAt);

  // Shows both windows with their top-left corner at (x, y).
  void Show(int x, int y);
  // Shows both windows centred on the primary monitor.
  void ShowCentred();
  void Minimise();
  // Brings both windows back from the taskbar and above every other window.
  void BringToFront();
  // What a close request on either window (the system's close, Alt+F4) does; neither window
  // goes by itself.
  void OnCloseRequest(std::function<void()> handler);
  // Runs `handler` once, when the main loop has nothing else to do after the foreground was
  // first drawn.
  void OnceDrawn(std::function<void()> handler);

  // A hidden news view in the foreground at (x, y), width × height. Throws std::runtime_error
  // when the system has no web view.
  std::unique_ptr<NewsView> OpenNews(int x, int y, int width, int height);
  // The progress on the program's taskbar button, or nullptr when the desktop shows none.
  std::unique_ptr<update::TaskbarProgress> TaskbarButton();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace orvalis::ui
