#include "platform/main_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

namespace orvalis::platform {
namespace {

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> calls;
  std::function<void()> notifier;
  std::thread::id mainId = std::this_thread::get_id();
  unsigned long wakeCount = 0;
  // True while the main thread sleeps in ServeUntil: only then does a post need to wake it.
  // Workers that post often (a checker per entry) thus cost no system call per post.
  bool mainWaiting = false;
};

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

void Post(std::function<void()> call) {
  Dispatcher& d = TheDispatcher();
  std::function<void()> notify;
  bool wake = false;
  {
    std::lock_guard lock(d.mutex);
    d.calls.push_back(std::move(call));
    ++d.wakeCount;
    notify = d.notifier;
    wake = d.mainWaiting;
  }
  if (wake) d.wake.notify_all();
  if (notify) notify();
}

}  // namespace

void BindMainThread() {
  std::lock_guard lock(TheDispatcher().mutex);
  TheDispatcher().mainId = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard lock(TheDispatcher().mutex);
  return TheDispatcher().mainId == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr error;
  Post([&] {
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

void Queue(std::function<void()> call) { Post(std::move(call)); }

void ServePendingCalls() {
  Dispatcher& d = TheDispatcher();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(d.mutex);
    batch.swap(d.calls);
  }
  while (!batch.empty()) {
    const std::function<void()> call = std::move(batch.front());
    batch.pop_front();
    try {
      call();
    } catch (...) {
      // The calls behind the failed one still run, in their order, before anything posted
      // later: a worker may be waiting for one of them.
      std::lock_guard lock(d.mutex);
      d.calls.insert(d.calls.begin(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
      throw;
    }
  }
}

void ServeUntil(const std::function<bool()>& done) {
  Dispatcher& d = TheDispatcher();
  for (;;) {
    // Read the count before serving: a call posted while we serve then wakes the next wait.
    unsigned long seen = 0;
    {
      std::lock_guard lock(d.mutex);
      seen = d.wakeCount;
    }
    ServePendingCalls();
    if (done()) {
      // What was posted before the condition came true still runs before we return, so that it
      // cannot overtake what the caller does next.
      ServePendingCalls();
      return;
    }
    std::unique_lock lock(d.mutex);
    d.mainWaiting = true;
    d.wake.wait(lock, [&] { return d.wakeCount != seen; });
    d.mainWaiting = false;
  }
}

void WakeMainThread() {
  Dispatcher& d = TheDispatcher();
  bool wake = false;
  std::function<void()> notify;
  {
    std::lock_guard lock(d.mutex);
    ++d.wakeCount;
    wake = d.mainWaiting;
    notify = d.notifier;
  }
  if (wake) d.wake.notify_all();
  // A toolkit's own loop learns of it too, so that it looks at TerminateRequested.
  if (notify) notify();
}

void SetPostNotifier(std::function<void()> notify) {
  std::lock_guard lock(TheDispatcher().mutex);
  TheDispatcher().notifier = std::move(notify);
}

}  // namespace orvalis::platform
