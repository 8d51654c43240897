#pragma once
// The news panel on Windows: the system's web browser control (the "Shell.Explorer.2" ActiveX
// control that Windows carries), hosted by ATL's control window from atl.dll, both opened at
// run time. Hidden until the page has loaded completely; then a navigation goes to the
// desktop's browser instead, and a new window is refused with a box.

#include <windows.h>

#include <memory>

#include "ui/news_view.h"

namespace orvalis::ui {

// A hidden news view at (x, y), width × height, in `parent`. Throws std::runtime_error when the
// system cannot host the browser control.
std::unique_ptr<NewsView> OpenBrowserNews(HWND parent, int x, int y, int width, int height);

}  // namespace orvalis::ui
