#include "ui/desktop_session.h"

#include <windows.h>

namespace orvalis::ui {

// The program runs in the C runtime's own locale, as it always has on Windows.
void AdoptDesktopLocale() {}

std::string ConnectToDesktop() {
  // The window's pixels are the picture's pixels, whatever the monitor's scale.
  SetProcessDPIAware();
  return "";
}

}  // namespace orvalis::ui
