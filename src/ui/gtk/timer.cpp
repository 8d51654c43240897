/*
 * Drives a timer with a repeating GLib timeout source, which Restart replaces.
 */
#include "ui/timer.h"

#include <glib.h>

namespace orvalis::ui {
namespace {

gboolean Tick(gpointer timer) {
  auto* self = static_cast<TTimer*>(timer);
  if (self->OnTimer) self->OnTimer();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void TTimer::Restart() {
  Stop();
  if (enabled_ && interval_ > 0) source_ = g_timeout_add(interval_, Tick, this);
}

void TTimer::Stop() {
  if (source_ != 0) g_source_remove(static_cast<guint>(source_));
  // Zero marks no source, so a second Stop removes nothing.
  source_ = 0;
}

}  // namespace orvalis::ui
