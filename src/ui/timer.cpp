/*
 * Runs the timer as a GLib timeout source, replaced whenever a setting changes.
 */
#include "ui/timer.h"

#include <glib.h>

namespace orvalis::ui {

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  // Removing the old source first keeps two from ticking at once.
  Stop();
  if (enabled_ && interval_ > 0) source_ = g_timeout_add(interval_, &TTimer::Tick, this);
}

void TTimer::Stop() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
}

int TTimer::Tick(void* timer) {
  auto* self = static_cast<TTimer*>(timer);
  if (self->OnTimer) self->OnTimer();
  return G_SOURCE_CONTINUE;
}

}  // namespace orvalis::ui
