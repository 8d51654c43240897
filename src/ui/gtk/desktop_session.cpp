#include "ui/desktop_session.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace orvalis::ui {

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
