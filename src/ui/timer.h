#pragma once
// A repeating timer whose ticks arrive on the main thread through its event loop.

#include <cstdint>
#include <functional>

namespace orvalis::ui {

class TTimer {
 public:
  TTimer() { Restart(); }
  ~TTimer() { Stop(); }
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Sets the interval and starts counting it again.
  void SetInterval(unsigned milliseconds) {
    interval_ = milliseconds;
    Restart();
  }
  unsigned Interval() const { return interval_; }
  void SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
  }
  bool Enabled() const { return enabled_; }

  std::function<void()> OnTimer;

 private:
  void Restart();
  void Stop();

  unsigned interval_ = 1000;
  bool enabled_ = true;
  uintptr_t source_ = 0;  // the event loop's timer, 0 while stopped
};

}  // namespace orvalis::ui
