#pragma once
// The main thread's event loop as the place where workers' calls run (GLib's main context on
// Linux, the message loop on Windows): once attached, every call posted with Synchronize or
// Queue is served by the main loop, and by any nested loop a modal dialog runs meanwhile.

#include <functional>

namespace orvalis::ui {

// Attaches the main-thread dispatcher to the main thread's event loop. `onTerminate` runs on
// the main thread, once, when the application is asked to end (RequestTerminate, a termination
// signal). Main thread, once, before any worker starts.
void ServeCallsFromMainContext(std::function<void()> onTerminate);

}  // namespace orvalis::ui
