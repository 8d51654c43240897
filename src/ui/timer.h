#pragma once
// A repeating timer whose ticks arrive on the main thread through the GLib main loop.

#include <functional>

namespace orvalis::ui {

class TTimer {
 public:
  TTimer() { Restart(); }
  ~TTimer() { Stop(); }
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Sets the interval and starts counting it again.
  void SetInterval(unsigned milliseconds);
  unsigned Interval() const { return interval_; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

  std::function<void()> OnTimer;

 private:
  void Restart();
  void Stop();
  static int Tick(void* timer);

  unsigned interval_ = 1000;
  bool enabled_ = true;
  unsigned source_ = 0;
};

}  // namespace orvalis::ui
