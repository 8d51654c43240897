#pragma once
// The main thread owns everything the user sees. Workers reach it in two ways: Synchronize
// runs a call there and waits for it, Queue posts a call and returns at once. The main thread
// runs posted calls whenever it serves: ServePendingCalls, ServeUntil, or TThread::WaitFor.

#include <functional>

namespace orvalis::platform {

// Makes the calling thread the main thread. Called once by every entry point (and test
// fixture) before any worker starts.
void BindMainThread();
bool IsMainThread();

// Runs `call` on the main thread and waits until it has returned. Runs it directly when
// called on the main thread. An exception thrown by `call` is rethrown in the caller.
void Synchronize(const std::function<void()>& call);

// Posts `call` to the main thread and returns at once.
void Queue(std::function<void()> call);

// Main thread only: runs every call posted so far.
void ServePendingCalls();

// Main thread only: serves posted calls until `done` returns true. `done` is evaluated after
// each batch of calls and whenever WakeMainThread is called.
void ServeUntil(const std::function<bool()>& done);

// Wakes the main thread's ServeUntil so that it evaluates its condition again.
void WakeMainThread();

// Lets a main loop of its own (a GUI toolkit's) learn that calls are waiting: `notify` is called
// from the posting thread after each post. nullptr removes it.
void SetPostNotifier(std::function<void()> notify);

}  // namespace orvalis::platform
