// The skin windows on GTK: the background a layered window of the picture, the foreground a
// control window kept above it and out of the taskbar, moved together by one drag.

#include "ui/skin_windows.h"

#include <gtk/gtk.h>

#include "ui/gtk/control_window.h"
#include "ui/gtk/layered_window.h"
#include "ui/gtk/news_view.h"
#include "ui/gtk/taskbar_progress.h"
#include "ui/gtk/window_drag.h"

namespace orvalis::ui {
namespace {

// The desktop entry whose taskbar icon shows the progress.
constexpr const char* kDesktopEntry = "orvalis-launcher.desktop";

// The picture that the PNG file `bytes` holds, or nullptr. The caller unrefs it. A loader told
// the type does not read the system's whole MIME database to guess it, before the first frame.
GdkPixbuf* PixbufOf(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  // Null when gdk-pixbuf cannot supply a PNG loader; the window then keeps its default icon.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* picture = nullptr;
  // The image is complete only once the loader has closed successfully, so a truncated file yields
  // nullptr.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the picture, so this extra reference keeps it alive past the loader's own
    // unref.
    if (picture != nullptr) g_object_ref(picture);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return picture;
}

}  // namespace

struct SkinWindows::Native {
  Native(const std::string& title, int width, int height)
      : background(title, width, height),
        foreground(title, width, height),
        width(width),
        height(height) {}
  ~Native() {
    if (idle != 0) g_source_remove(idle);
    if (firstDraw != 0) g_signal_handler_disconnect(foreground.Window(), firstDraw);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& native = *static_cast<Native*>(self);
    if (native.onClose) native.onClose();
    // TRUE stops GTK's default handling, which would destroy the window; closing is left to the
    // handler.
    return TRUE;
  }

  // Carries the background's minimising and restoring over to the foreground, which has no taskbar
  // entry to do it from.
  static gboolean OnBackgroundState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& native = *static_cast<Native*>(self);
    // The event also reports focus, maximising and other changes; without this test each of them
    // would present the foreground again.
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
    GtkWindow* foreground = native.foreground.Window();
    if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
      gtk_window_iconify(foreground);
    } else {
      gtk_window_deiconify(foreground);
      gtk_window_present(foreground);
    }
    return FALSE;
  }

  LayeredWindow background;
  ControlWindow foreground;
  WindowDrag drag;
  int width, height;
  std::function<void()> onClose;
  std::function<void()> onceDrawn;
  // Until the first drawing: the handler that waits for it, then the idle source that follows.
  gulong firstDraw = 0;
  guint idle = 0;
};

SkinWindows::SkinWindows(const std::string& title, int width, int height, std::string_view icon)
    : native_(std::make_unique<Native>(title, width, height)) {
  Native& n = *native_;
  if (GdkPixbuf* picture = PixbufOf(icon)) {
    gtk_window_set_icon(n.background.Window(), picture);
    g_object_unref(picture);
  }
  n.drag.Bind(n.background.Window(), n.foreground.Window());
  n.background.DragWith(&n.drag);
  // The foreground belongs to the background: above it, and without a taskbar entry of its own.
  gtk_window_set_transient_for(n.foreground.Window(), n.background.Window());
  gtk_window_set_skip_taskbar_hint(n.foreground.Window(), TRUE);
  for (GtkWindow* window : {n.background.Window(), n.foreground.Window()}) {
    g_signal_connect(window, "delete-event", G_CALLBACK(Native::OnDelete), &n);
  }
  g_signal_connect(n.background.Window(), "window-state-event",
                   G_CALLBACK(Native::OnBackgroundState), &n);
}

SkinWindows::~SkinWindows() = default;

void SkinWindows::SetBackground(cairo_surface_t* background) {
  native_->background.SetImage(background);
}

void SkinWindows::Add(TGraphicControl* control) { native_->foreground.Add(control); }

void SkinWindows::SetRegion(cairo_region_t* region) { native_->foreground.SetRegion(region); }

void SkinWindows::DragAt(std::function<bool(int x, int y)> dragAt) {
  native_->foreground.DragWith(&native_->drag, std::move(dragAt));
}

// Both windows get the same corner before either is shown, so the control window lies exactly over
// the picture.
void SkinWindows::Show(int x, int y) {
  Native& n = *native_;
  gtk_window_move(n.background.Window(), x, y);
  gtk_window_move(n.foreground.Window(), x, y);
  n.background.Show();
  n.foreground.Show();
}

void SkinWindows::ShowCentred() {
  // With no monitor at all, the area stays the picture's own size and the window lands at (0, 0).
  GdkRectangle area{0, 0, native_->width, native_->height};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not name a primary monitor; the first one then serves.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  // The monitor's origin counts on a multi-monitor desktop: at x 1920 and 1920 wide, an 800 wide
  // picture goes to 1920 + 560 = 2480.
  Show(area.x + (area.width - native_->width) / 2, area.y + (area.height - native_->height) / 2);
}

// Only the background is iconified here; OnBackgroundState makes the foreground follow.
void SkinWindows::Minimise() { gtk_window_iconify(native_->background.Window()); }

void SkinWindows::BringToFront() {
  gtk_window_present(native_->background.Window());
  // Presented last, so that the window with the controls is the one asking for focus.
  gtk_window_present(native_->foreground.Window());
}

void SkinWindows::OnCloseRequest(std::function<void()> handler) {
  native_->onClose = std::move(handler);
}

// Calls `handler` once, after the foreground's first drawing, in two steps: a draw handler that
// removes itself, then an idle source that makes the call outside the drawing.
void SkinWindows::OnceDrawn(std::function<void()> handler) {
  Native& n = *native_;
  n.onceDrawn = std::move(handler);
  n.firstDraw = g_signal_connect_after(
      n.foreground.Window(), "draw",
      G_CALLBACK(+[](GtkWidget* window, cairo_t*, gpointer self) -> gboolean {
        auto& native = *static_cast<Native*>(self);
        g_signal_handler_disconnect(window, native.firstDraw);
        native.firstDraw = 0;
        // Low priority lets waiting events and redraws go first.
        native.idle = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer self) {
              auto& native = *static_cast<Native*>(self);
              // Cleared before the call, since returning G_SOURCE_REMOVE ends the source and the
              // destructor must not remove it again.
              native.idle = 0;
              // Moved into a local, so the handler may register another one without destroying
              // itself while it runs.
              const auto handler = std::move(native.onceDrawn);
              native.onceDrawn = nullptr;
              if (handler) handler();
              return G_SOURCE_REMOVE;
            },
            self, nullptr);
        return FALSE;
      }),
      &n);
}

std::unique_ptr<NewsView> SkinWindows::OpenNews(int x, int y, int width, int height) {
  return std::make_unique<NewsPanel>(native_->foreground.Container(), x, y, width, height);
}

// Null when no session bus can be reached, so the caller has to allow for that.
std::unique_ptr<update::TaskbarProgress> SkinWindows::TaskbarButton() {
  return LauncherEntryProgress::Connect(kDesktopEntry);
}

}  // namespace orvalis::ui
