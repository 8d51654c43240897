#include "shell/main_form.h"

#include "shell/layout_art.h"
#include "shell/localisation.h"
#include "shell/main_form_layout.h"
#include "skin/pack_ids.h"

namespace orvalis::shell {

MainWindows::MainWindows(skin::TPngPack& pack, const platform::ResourceArchive& resources,
                         platform::LockedTextList& texts, int& base)
    : pack_(pack),
      texts_(texts),
      base_(base),
      foreground_(kMainFormWindow.caption, kMainFormWindow.clientWidth,
                  kMainFormWindow.clientHeight),
      sink_({controls_.Label("lblStatus"), controls_.Label("downloadStatus"),
             controls_.Label("speedStatus"), controls_.Bar("file_progress"),
             controls_.Bar("total_progress"), controls_.Button("StartBtn"),
             controls_.Button("FullCheckBtn")}) {
  ui::TPngImage backgroundImage;
  pack.GetImage(skin::kBackgroundImage, backgroundImage);
  // One premultiplied copy of the image serves both windows.
  background_ =
      std::make_unique<ui::LayeredWindow>(kMainFormWindow.caption, backgroundImage.Surface());
  controls_.Image("background").Picture.Assign(std::move(backgroundImage));
  ApplyLayoutArt(controls_, resources);

  WindowLanguage language = Language();
  UpdateLanguageButtons(pack, base, language.button);
  ApplyLanguage(language, u"");

  for (ui::TGraphicControl* control : controls_.InOrder()) foreground_.Add(control);
  const ControlLayout& panel = *FindControl("Panel1");
  const Region region =
      ForegroundRegion({panel.left, panel.top, panel.width, panel.height}, controls_.Shapes());
  foreground_.SetRegion(region.get());
  controls_.Button("StartBtn").SetEnabled(false);
  controls_.Button("FullCheckBtn").SetEnabled(false);

  dragMask_ =
      DragMask(kMainFormWindow.clientWidth, kMainFormWindow.clientHeight, controls_.Shapes());
  drag_.Bind(background_->Window(), foreground_.Window());
  background_->DragWith(&drag_);
  foreground_.DragWith(&drag_, [this](int x, int y) {
    return x >= 0 && y >= 0 && x < kMainFormWindow.clientWidth &&
           y < kMainFormWindow.clientHeight &&
           dragMask_[static_cast<size_t>(y) * kMainFormWindow.clientWidth + x] != 0;
  });
  // The foreground belongs to the background: above it, and without a taskbar entry of its own.
  gtk_window_set_transient_for(foreground_.Window(), background_->Window());
  gtk_window_set_skip_taskbar_hint(foreground_.Window(), TRUE);
  for (GtkWindow* window : {background_->Window(), foreground_.Window()}) {
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  }
  g_signal_connect(background_->Window(), "window-state-event", G_CALLBACK(OnBackgroundState),
                   this);
}

void MainWindows::ShowCentred() {
  GdkRectangle area{0, 0, kMainFormWindow.clientWidth, kMainFormWindow.clientHeight};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  Show(area.x + (area.width - kMainFormWindow.clientWidth) / 2,
       area.y + (area.height - kMainFormWindow.clientHeight) / 2);
}

void MainWindows::Minimise() { gtk_window_iconify(background_->Window()); }

void MainWindows::BringToFront() {
  gtk_window_present(background_->Window());
  gtk_window_present(foreground_.Window());
}

gboolean MainWindows::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& windows = *static_cast<MainWindows*>(self);
  if (windows.onCloseRequest_) windows.onCloseRequest_();
  // Neither window goes by itself: the owner of the windows closes both.
  return TRUE;
}

gboolean MainWindows::OnBackgroundState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto& windows = *static_cast<MainWindows*>(self);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
  GtkWindow* foreground = windows.foreground_.Window();
  if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    gtk_window_iconify(foreground);
  } else {
    gtk_window_deiconify(foreground);
    gtk_window_present(foreground);
  }
  return FALSE;
}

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

void MainWindows::Show(int x, int y) {
  gtk_window_move(background_->Window(), x, y);
  gtk_window_move(foreground_.Window(), x, y);
  background_->Show();
  foreground_.Show();
}

}  // namespace orvalis::shell
