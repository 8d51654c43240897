#include "ui/desktop_session.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>

namespace orvalis::ui {

void AdoptDesktopLocale() {
  // What GTK's start would do, done before the other threads exist.
  std::setlocale(LC_ALL, "");
  gtk_disable_setlocale();
}

std::string ConnectToDesktop() {
  // On a Wayland desktop the launcher runs through XWayland, where shapes and moves work.
  gdk_set_allowed_backends("x11");
  if (gtk_init_check(nullptr, nullptr)) return "";
  const char* display = std::getenv("DISPLAY");
  return std::string("cannot open the display ") +
         (display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)") +
         "; run it on a desktop";
}

}  // namespace orvalis::ui
