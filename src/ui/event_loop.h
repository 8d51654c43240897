#pragma once
// The main thread's event loop: it serves the windows, the timers and the calls posted by
// workers until it is told to stop.

#include <memory>

namespace orvalis::ui {

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Serves events until Quit; returns at once when Quit came first.
  void Run();
  void Quit();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace orvalis::ui
