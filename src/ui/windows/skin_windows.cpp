// The skin windows on Win32: the background a layered window updated with its premultiplied
// picture, the foreground a popup owned by it (above it, minimised with it, no taskbar button of
// its own), painted from a DIB section that cairo draws into and cut by SetWindowRgn to its
// region less its pure white pixels. Drags are followed by the windows themselves, with the
// pointer captured.

#include "ui/skin_windows.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/windows/system_text.h"
#include "ui/control_host.h"
#include "ui/keyed_shape.h"
#include "ui/windows/dib_section.h"
#include "ui/windows/news_view.h"
#include "ui/windows/taskbar_progress.h"

namespace orvalis::ui {
namespace {

// Both classes are registered with the same window procedure; Procedure tells the windows apart by
// handle, not by class.
constexpr wchar_t kBackgroundClass[] = L"OrvalisSkinBackground";
constexpr wchar_t kForegroundClass[] = L"OrvalisSkinForeground";
// Posted by the foreground to itself once it has painted, so that the handler given to OnceDrawn
// runs from the message loop and not inside WM_PAINT.
constexpr UINT kDrawnMessage = WM_APP + 1;

// A cairo region as a GDI region; the caller owns it.
HRGN GdiRegion(cairo_region_t* region) {
  const int count = cairo_region_num_rectangles(region);
  // One block holds the header and then the rectangles, as ExtCreateRegion reads them: two
  // rectangles take 32 + 2 × 16 = 64 bytes.
  std::vector<unsigned char> data(sizeof(RGNDATAHEADER) + sizeof(RECT) * count);
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(count);
  auto* rects = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // Cairo gives a size, GDI wants the far edges, which are themselves outside: x 10 with width 5
    // becomes 10 to 15 and covers pixels 10 to 14.
    rects[i] = {r.x, r.y, r.x + r.width, r.y + r.height};
  }
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                         reinterpret_cast<const RGNDATA*>(data.data()));
}

// Only meant for button messages: whatever is not right or middle counts as left.
MouseButton ButtonOf(UINT message) {
  switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MouseButton::Right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MouseButton::Middle;
    default:
      return MouseButton::Left;
  }
}

}  // namespace

// The state behind both windows. Each window keeps a pointer to it in its user data and the
// controls' callbacks hold a reference, so it must stay at one address for its whole life;
// SkinWindows holds it by unique_ptr.
struct SkinWindows::Native {
  Native(const std::string& title, int width, int height);
  ~Native();

  // Serves both windows: finds the object that a window belongs to and hands the message to
  // Background or Foreground.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Background(UINT message, WPARAM w, LPARAM l);
  LRESULT Foreground(UINT message, WPARAM w, LPARAM l);
  // Drags: a left press begins one, the pointer's moves move both windows, the release ends it.
  void BeginDrag(HWND window);
  void FollowDrag();
  void EndDrag();
  void MoveBoth(int x, int y);
  // A drag keeps the pointer through the activation that its press brings (the desktop may
  // tell of it only once the windows have begun to move); any other mode is cancelled.
  LRESULT DuringDrag(HWND window, UINT message, WPARAM w, LPARAM l) {
    return dragging ? 0 : DefWindowProcW(window, message, w, l);
  }
  // Paints `area` of the foreground's canvas again and shows it.
  void Refresh(const cairo_rectangle_int_t& area);
  // Cuts the foreground to its shape again where `area` changed it.
  void UpdateShape(const cairo_rectangle_int_t& area);
  // Gives the whole picture to the layered window. Needs a picture of at least width × height in
  // 32-bit pixels, so SetBackground has to come before Show.
  void UpdateBackground();

  int width, height;
  // A counted reference of our own, null until SetBackground.
  cairo_surface_t* picture = nullptr;
  HWND background = nullptr;
  HWND foreground = nullptr;
  std::unique_ptr<DibSection> canvasBits;
  // Draws straight into the memory of canvasBits and owns no pixels, so it must be destroyed
  // before canvasBits is.
  cairo_surface_t* canvas = nullptr;
  ControlHost host;
  KeyedShape shape;
  std::function<bool(int, int)> dragAt;
  bool dragging = false;
  // The pointer and the background's corner when the drag began, both in screen coordinates.
  POINT pressed{0, 0}, startedAt{0, 0};
  // True while a WM_MOUSELEAVE is on order for the foreground.
  bool tracking = false;
  bool shown = false;
  // Set by the foreground's first WM_PAINT and never cleared.
  bool drawn = false;
  std::function<void()> onClose;
  std::function<void()> onceDrawn;
  // WM_SETICON does not take ownership, so the handles are kept here and destroyed after the
  // windows.
  std::vector<HICON> icons;
};

// Makes both windows hidden and of one size. The canvas exists before any painting, since the
// windows are first shown by Show.
SkinWindows::Native::Native(const std::string& title, int width, int height)
    : width(width), height(height) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const wchar_t* name : {kBackgroundClass, kForegroundClass}) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);  // fails harmlessly when registered already
  }
  const std::wstring caption = platform::windows::Wide(title);
  background = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kBackgroundClass, caption.c_str(),
                               WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, width, height, nullptr,
                               nullptr, instance, this);
  // For a popup the parent argument names its owner, which is why the background has to be made
  // first.
  foreground = CreateWindowExW(0, kForegroundClass, caption.c_str(), WS_POPUP, 0, 0, width, height,
                               background, nullptr, instance, this);
  if (background == nullptr || foreground == nullptr) {
    throw std::runtime_error("cannot make the launcher's windows (error " +
                             std::to_string(GetLastError()) + ")");
  }
  canvasBits = std::make_unique<DibSection>(width, height);
  canvas = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(canvasBits->Bits()),
                                               CAIRO_FORMAT_RGB24, width, height, width * 4);
}

SkinWindows::Native::~Native() {
  // The owned window goes first: destroying the owner would destroy it too and leave this handle
  // stale. Messages sent meanwhile still find the members alive, and canvasBits is freed only
  // after this body, when the canvas is gone.
  DestroyWindow(foreground);
  DestroyWindow(background);
  cairo_surface_destroy(canvas);
  cairo_surface_destroy(picture);
  for (HICON icon : icons) DestroyIcon(icon);
}

LRESULT CALLBACK SkinWindows::Native::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The pointer passed to CreateWindowExW arrives here; messages before this one find null below
  // and get the default treatment.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* self = reinterpret_cast<Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // While CreateWindowExW is still running, its handle is not yet in background or foreground, so
  // the creation messages go to DefWindowProcW, whose answer lets the creation go on.
  if (self == nullptr || (window != self->background && window != self->foreground)) {
    return DefWindowProcW(window, message, w, l);
  }
  return window == self->background ? self->Background(message, w, l)
                                    : self->Foreground(message, w, l);
}

LRESULT SkinWindows::Native::Background(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_LBUTTONDOWN:
      BeginDrag(background);
      return 0;
    case WM_MOUSEMOVE:
      FollowDrag();
      return 0;
    case WM_LBUTTONUP:
    // Both may arrive for one drag, since releasing the capture sends WM_CAPTURECHANGED; EndDrag
    // does nothing the second time.
    case WM_CAPTURECHANGED:
      EndDrag();
      return 0;
    case WM_CANCELMODE:
      return DuringDrag(background, message, w, l);
    case WM_SIZE:
      // The foreground goes and comes back with the background (Windows hides an owned window
      // with its owner; Wine under a window manager does not).
      if (w == SIZE_MINIMIZED) ShowWindow(foreground, SW_HIDE);
      if (w == SIZE_RESTORED && shown) ShowWindow(foreground, SW_SHOWNOACTIVATE);
      return 0;
    case WM_CLOSE:
      // Without DefWindowProcW the window is not destroyed: closing is left to the handler.
      if (onClose) onClose();
      return 0;
    default:
      return DefWindowProcW(background, message, w, l);
  }
}

LRESULT SkinWindows::Native::Foreground(UINT message, WPARAM w, LPARAM l) {
  // Meaningful for the mouse messages only. Signed, because a captured pointer can be left of or
  // above the window: 5 pixels to the left is -5, not 65531.
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
      HDC dc = BeginPaint(foreground, &paint);
      const RECT& r = paint.rcPaint;
      BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, canvasBits->Dc(), r.left, r.top,
             SRCCOPY);
      EndPaint(foreground, &paint);
      if (!drawn) {
        drawn = true;
        PostMessageW(foreground, kDrawnMessage, 0, 0);
      }
      return 0;
    }
    case kDrawnMessage:
      if (onceDrawn) {
        // Taken out and cleared before the call, so it runs once, a second message finds nothing,
        // and the handler may itself set a new one.
        const auto handler = std::move(onceDrawn);
        onceDrawn = nullptr;
        handler();
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (dragAt && dragAt(x, y)) {
        BeginDrag(foreground);
        return 0;
      }
      [[fallthrough]];
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // With the capture, the release reaches the host even when it happens outside the window.
      SetCapture(foreground);
      host.PointerDown(ButtonOf(message), x, y);
      return 0;
    case WM_LBUTTONUP:
      // The host never saw the press that began the drag, so it is not told of the release either.
      if (dragging) {
        EndDrag();
        return 0;
      }
      [[fallthrough]];
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      host.PointerUp(ButtonOf(message), x, y);
      // `w` tells which buttons are still down: with the left released and the right still held,
      // the capture stays until the right goes up.
      if ((w & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == foreground) {
        ReleaseCapture();
      }
      return 0;
    case WM_MOUSEMOVE:
      if (dragging) {
        FollowDrag();
        return 0;
      }
      if (!tracking) {
        // An order is good for one WM_MOUSELEAVE, so the first move after each leave places a new
        // one. If it fails, the next move tries again.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, foreground, 0};
        tracking = TrackMouseEvent(&track) != 0;
      }
      host.PointerMove(x, y);
      return 0;
    case WM_MOUSELEAVE:
      tracking = false;
      host.PointerLeave();
      return 0;
    case WM_CAPTURECHANGED:
      // The capture is already gone; only the flag is left to clear.
      dragging = false;
      return 0;
    case WM_CANCELMODE:
      return DuringDrag(foreground, message, w, l);
    case WM_CLOSE:
      if (onClose) onClose();
      return 0;
    default:
      return DefWindowProcW(foreground, message, w, l);
  }
}

void SkinWindows::Native::BeginDrag(HWND window) {
  GetCursorPos(&pressed);
  RECT place;
  GetWindowRect(background, &place);
  startedAt = {place.left, place.top};
  dragging = true;
  SetCapture(window);
}

void SkinWindows::Native::FollowDrag() {
  if (!dragging) return;
  POINT now;
  GetCursorPos(&now);
  // Reckoned from the start, so no error adds up. With the press at (500, 300), the corner at
  // (100, 50) and the pointer now at (520, 290), the windows go to (120, 40).
  MoveBoth(startedAt.x + now.x - pressed.x, startedAt.y + now.y - pressed.y);
}

void SkinWindows::Native::EndDrag() {
  if (!dragging) return;
  // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED before it returns and that may
  // call EndDrag again.
  dragging = false;
  if (GetCapture() != nullptr) ReleaseCapture();
}

void SkinWindows::Native::MoveBoth(int x, int y) {
  // Both windows share one top-left corner; the foreground stays above the background.
  const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(background, nullptr, x, y, 0, 0, flags);
  SetWindowPos(foreground, nullptr, x, y, 0, 0, flags);
}

void SkinWindows::Native::UpdateShape(const cairo_rectangle_int_t& area) {
  // The system owns the region it is given.
  if (shape.Update(canvas, area)) SetWindowRgn(foreground, GdiRegion(shape.Shape()), shown);
}

void SkinWindows::Native::Refresh(const cairo_rectangle_int_t& area) {
  // Before the windows are shown nothing is on screen: Show paints everything.
  if (!shown) return;
  // The order matters: the shape is read from the canvas, so the controls are painted before it is
  // updated, and WM_PAINT later copies the finished pixels.
  host.PaintKeyed(canvas, area);
  UpdateShape(area);
  const RECT r{area.x, area.y, area.x + area.width, area.y + area.height};
  InvalidateRect(foreground, &r, FALSE);
}

void SkinWindows::Native::UpdateBackground() {
  // The picture is premultiplied BGRA in memory, as UpdateLayeredWindow takes it.
  const DibSection bits(width, height);
  // Cairo must finish its pending drawing before its pixels are read directly.
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  for (int y = 0; y < height; ++y) {
    // Row by row, because cairo's stride may be longer than the width × 4 bytes of a DIB row.
    std::copy_n(
        data + static_cast<ptrdiff_t>(y) * stride, width * 4,
        reinterpret_cast<unsigned char*>(bits.Bits()) + static_cast<ptrdiff_t>(y) * width * 4);
  }
  RECT place;
  // The call below also sets the position, so the present one is passed to keep the window in
  // place.
  GetWindowRect(background, &place);
  POINT origin{place.left, place.top}, source{0, 0};
  SIZE size{width, height};
  // The constant alpha of 255 leaves the picture's own alpha to decide alone.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = GetDC(nullptr);
  UpdateLayeredWindow(background, screen, &origin, &size, bits.Dc(), &source, 0, &blend, ULW_ALPHA);
  ReleaseDC(nullptr, screen);
}

SkinWindows::SkinWindows(const std::string& title, int width, int height, std::string_view icon)
    : native_(std::make_unique<Native>(title, width, height)) {
  // The taskbar's and Alt+Tab's icon, at the sizes they ask for; the system draws the PNG.
  for (const auto& [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    if (icon.empty()) break;
    const int size = GetSystemMetrics(metric);
    HICON handle = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(icon.data())),
                                            static_cast<DWORD>(icon.size()), TRUE, 0x00030000, size,
                                            size, LR_DEFAULTCOLOR);
    // An icon that cannot be read is skipped, and the window goes without it.
    if (handle != nullptr) {
      native_->icons.push_back(handle);
      SendMessageW(native_->background, WM_SETICON, kind, reinterpret_cast<LPARAM>(handle));
    }
  }
}

SkinWindows::~SkinWindows() = default;

void SkinWindows::SetBackground(cairo_surface_t* background) {
  cairo_surface_t* const before = native_->picture;
  // The new reference is taken before the old one is dropped, so setting the same surface again
  // cannot free it. The screen shows the new picture at the next Show.
  native_->picture = cairo_surface_reference(background);
  cairo_surface_destroy(before);
}

void SkinWindows::Add(TGraphicControl* control) {
  Native& n = *native_;
  n.host.Add(control);
  // Takes the place of any handler the control had. It refers to this object's state, so the
  // control must not be invalidated after SkinWindows is gone.
  control->OnInvalidate = [&n, control] {
    const cairo_rectangle_int_t area = n.host.AreaToRepaint(control, n.width, n.height);
    if (area.width > 0 && area.height > 0) n.Refresh(area);
  };
}

void SkinWindows::SetRegion(cairo_region_t* region) {
  // The system owns the region from here on.
  native_->shape.SetRegion(region);
  // Before the windows are shown nothing is cut here; Show does it for the whole area.
  if (native_->shown) native_->UpdateShape({0, 0, native_->width, native_->height});
}

void SkinWindows::DragAt(std::function<bool(int x, int y)> dragAt) {
  native_->dragAt = std::move(dragAt);
}

void SkinWindows::Show(int x, int y) {
  Native& n = *native_;
  // Moved first, since UpdateBackground reads the place back from the window. The canvas and the
  // shape are ready before the foreground appears.
  n.MoveBoth(x, y);
  n.host.PaintKeyed(n.canvas, {0, 0, n.width, n.height});
  n.UpdateShape({0, 0, n.width, n.height});
  // Set before the first ShowWindow, whose WM_SIZE may already bring up the foreground, and from
  // here on Refresh paints.
  n.shown = true;
  ShowWindow(n.background, SW_SHOWNORMAL);
  n.UpdateBackground();
  ShowWindow(n.foreground, SW_SHOWNOACTIVATE);
  // Paints at once instead of when the queue is empty, which also sets off the OnceDrawn message.
  UpdateWindow(n.foreground);
}

void SkinWindows::ShowCentred() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcMonitor;
  // Centred on the whole primary monitor, taskbar included: 800 × 600 on 1920 × 1080 at (0, 0)
  // goes to (560, 240).
  Show(area.left + (area.right - area.left - native_->width) / 2,
       area.top + (area.bottom - area.top - native_->height) / 2);
}

// The foreground follows through the background's WM_SIZE.
void SkinWindows::Minimise() { ShowWindow(native_->background, SW_MINIMIZE); }

void SkinWindows::BringToFront() {
  Native& n = *native_;
  if (IsIconic(n.background)) ShowWindow(n.background, SW_RESTORE);
  SetForegroundWindow(n.background);
  // Only raised, not activated: the background keeps the activation.
  SetWindowPos(n.foreground, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SkinWindows::OnCloseRequest(std::function<void()> handler) {
  native_->onClose = std::move(handler);
}

void SkinWindows::OnceDrawn(std::function<void()> handler) {
  native_->onceDrawn = std::move(handler);
  // When the first painting is already past, no WM_PAINT will post the message any more. Posting
  // it here keeps the handler from running inside this call.
  if (native_->drawn) PostMessageW(native_->foreground, kDrawnMessage, 0, 0);
}

std::unique_ptr<NewsView> SkinWindows::OpenNews(int x, int y, int width, int height) {
  return OpenBrowserNews(native_->foreground, x, y, width, height);
}

std::unique_ptr<update::TaskbarProgress> SkinWindows::TaskbarButton() {
  // The background is the window with the taskbar button. Null when the shell offers no taskbar
  // list.
  return TaskbarList::Connect(native_->background);
}

}  // namespace orvalis::ui
