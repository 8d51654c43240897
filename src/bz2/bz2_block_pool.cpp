/*
 * Worker threads take tasks from a first-in, first-out queue, decode them outside the lock and
 * move them to a done list, in whatever order they finish. One mutex guards the queue, the list
 * and the stop flag. A successful Done or a Wait removes the task from the list, so each
 * submission is reported once.
 */
#include "bz2/bz2_block_pool.h"

#include <bzlib.h>

#include <algorithm>
#include <cstddef>

namespace orvalis::bz2 {
BlockDecodePool::BlockDecodePool(int workers, const std::function<void()>& workerStart) {
  for (int i = 0; i < std::max(workers, 1); ++i) {
    workers_.emplace_back([this, workerStart] {
      if (workerStart) workerStart();
      Work();
    });
  }
}

BlockDecodePool::~BlockDecodePool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so no worker can test the flag, miss the notification and then sleep.
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BlockDecodePool::Submit(std::shared_ptr<BlockTask> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
}

bool BlockDecodePool::Done(const std::shared_ptr<BlockTask>& task) {
  std::lock_guard lock(mutex_);
  const auto found = std::find(done_.begin(), done_.end(), task);
  if (found == done_.end()) return false;
  done_.erase(found);
  return true;
}

// Blocks forever on a task never submitted or already taken by Done.
void BlockDecodePool::Wait(const std::shared_ptr<BlockTask>& task) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return std::find(done_.begin(), done_.end(), task) != done_.end(); });
  done_.erase(std::find(done_.begin(), done_.end(), task));
}

void BlockDecodePool::Work() {
  while (true) {
    std::shared_ptr<BlockTask> task;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping comes before queued work: tasks still queued are dropped, while one being decoded
      // finishes before the join.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    DecodeBlock(*task);
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(task));
    }
    // Waiters for different tasks share this condition; waking just one could wake the wrong one.
    finished_.notify_all();
  }
}

void DecodeBlock(BlockTask& task) {
  task.kept = true;
  // Most blocks unpack to less than the limit: one allocation, no copies while it grows.
  task.output.reserve(task.keepLimit);
  try {
    const int status = DecodeStream(task.input, [&](const char* data, size_t size) {
      // With a limit of 100 and 60 bytes held, a piece of 50 drops everything, and later pieces
      // are ignored.
      if (task.kept && task.output.size() + size <= task.keepLimit) {
        task.output.append(data, size);
      } else if (task.kept) {
        task.kept = false;
        // Unlike clear(), the swap gives the reserved memory back.
        std::string().swap(task.output);
      }
      // Decoding goes on without storing, so `whole` is still settled.
      return true;
    });
    task.whole = status == BZ_STREAM_END;
  } catch (const std::bad_alloc&) {
    // Judged again on the writer's thread, where running out of memory is reported.
    task.whole = false;
  }
  // The input is kept only for a whole block whose output must be made again.
  if (!task.whole || task.kept) task.input.clear();
}

}  // namespace orvalis::bz2
