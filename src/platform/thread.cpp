#include "platform/thread.h"

#include <cstdio>
#include <exception>

#include "platform/main_thread.h"

namespace orvalis::platform {

TThread::~TThread() { StopAndWait(); }

void TThread::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  // Whatever way Execute leaves (a return, an error, the thread being ended under it), the
  // thread counts as finished, so that nobody waits for it forever.
  struct FinishedSignal {
    TThread& thread;
    ~FinishedSignal() {
      {
        std::lock_guard lock(thread.mutex_);
        thread.finished_ = true;
      }
      thread.finishedSignal_.notify_all();
      WakeMainThread();
    }
  } signal{*this};
  try {
    Execute();
  } catch (const std::exception& e) {
    // Execute is expected to report its own errors; this only keeps the process alive.
    std::fprintf(stderr, "unhandled error in a worker thread: %s\n", e.what());
  }
}

void TThread::Terminate() { terminated_ = true; }

bool TThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TThread::WaitFor() {
  if (!thread_.joinable()) return;
  if (IsMainThread()) {
    ServeUntil([this] { return Finished(); });
  } else {
    std::unique_lock lock(mutex_);
    finishedSignal_.wait(lock, [this] { return finished_; });
  }
  thread_.join();
}

void TThread::StopAndWait() {
  if (!thread_.joinable()) return;
  Terminate();
  WaitFor();
}

}  // namespace orvalis::platform
