#pragma once
// A worker thread in the manner of the class library the launcher grew up with: a derived
// class overrides Execute, the owner starts it, may ask it to stop, and waits for it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvalis::platform {

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Asks a running thread to stop and waits for it. A derived class whose Execute uses its own
  // members must call StopAndWait in its own destructor, before those members go.
  virtual ~TThread();

  // Starts Execute on a new thread. Call once.
  void Start();
  // Asks the thread to stop; Execute sees it through Terminated().
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Waits until Execute has returned. On the main thread, calls posted by workers (Synchronize,
  // Queue) keep being served while it waits, so a worker that synchronizes cannot deadlock.
  void WaitFor();
  bool Finished() const;

 protected:
  virtual void Execute() = 0;
  void StopAndWait();

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  mutable std::mutex mutex_;
  std::condition_variable finishedSignal_;
  bool finished_ = false;
};

// A mutual-exclusion lock, unnamed and not initially owned. Take it with a scoped guard
// (std::lock_guard), so that it is released however the holder leaves.
class TMutex {
 public:
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  void lock() { Acquire(); }
  void unlock() { Release(); }

 private:
  std::mutex mutex_;
};

}  // namespace orvalis::platform
