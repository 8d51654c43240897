#include "ui/timer.h"

#include <windows.h>

#include <map>

namespace orvalis::ui {
namespace {

// The timers by their system identifiers: a thread timer's procedure is told only that.
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}

void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
  const auto found = Timers().find(id);
  if (found != Timers().end() && found->second->OnTimer) found->second->OnTimer();
}

}  // namespace

void TTimer::Restart() {
  Stop();
  if (!enabled_ || interval_ == 0) return;
  source_ = SetTimer(nullptr, 0, interval_, Tick);
  if (source_ != 0) Timers()[source_] = this;
}

void TTimer::Stop() {
  if (source_ == 0) return;
  KillTimer(nullptr, source_);
  Timers().erase(source_);
  source_ = 0;
}

}  // namespace orvalis::ui
