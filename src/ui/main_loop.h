#pragma once
// The GLib main context of the main thread as the place where workers' calls run: once
// attached, every call posted with Synchronize or Queue is served by the main loop, and by any
// nested loop a modal dialog runs meanwhile.

#include <functional>

namespace orvalis::ui {

// Attaches the main-thread dispatcher to the default GLib main context. `onTerminate` runs on
// the main thread, once, when the application is asked to end (RequestTerminate, a termination
// signal). Main thread, once, before any worker starts.
void ServeCallsFromMainContext(std::function<void()> onTerminate);

}  // namespace orvalis::ui
