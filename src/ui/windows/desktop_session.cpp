#include "ui/desktop_session.h"

#include <windows.h>

namespace orvalis::ui {

std::string ConnectToDesktop() {
  // The window's pixels are the picture's pixels, whatever the monitor's scale.
  SetProcessDPIAware();
  return "";
}

}  // namespace orvalis::ui
