// The main thread's loop on Win32: the message loop, woken for posted calls through a
// message-only window.

#include "ui/event_loop.h"

#include <windows.h>

#include <functional>

#include "platform/main_thread.h"
#include "platform/process.h"
#include "ui/main_loop.h"

namespace orvalis::ui {
namespace {

constexpr UINT kServeMessage = WM_APP + 2;
std::function<void()> gOnTerminate;
bool gTerminateHandled = false;
HWND gDispatcher = nullptr;

LRESULT CALLBACK Dispatcher(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != kServeMessage) return DefWindowProcW(window, message, w, l);
  platform::ServePendingCalls();
  if (platform::TerminateRequested() && !gTerminateHandled) {
    gTerminateHandled = true;
    if (gOnTerminate) gOnTerminate();
  }
  return 0;
}

}  // namespace

void ServeCallsFromMainContext(std::function<void()> onTerminate) {
  gOnTerminate = std::move(onTerminate);
  gTerminateHandled = false;
  if (gDispatcher == nullptr) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Dispatcher;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvalisCalls";
    RegisterClassExW(&windowClass);
    gDispatcher = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
  }
  // Posted, never sent: a queued call runs after its poster has returned, on the main thread,
  // by the loop that runs there (a message box's loop too).
  platform::SetPostNotifier([] { PostMessageW(gDispatcher, kServeMessage, 0, 0); });
}

struct EventLoop::Native {
  bool quit = false;
};

EventLoop::EventLoop() : native_(std::make_unique<Native>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  MSG message;
  while (!native_->quit && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void EventLoop::Quit() {
  native_->quit = true;
  // Wakes the loop so that it sees the flag.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

}  // namespace orvalis::ui
