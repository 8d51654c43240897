#pragma once
// Workers that decode candidate blocks, each rebuilt as a stream of its own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bz2/stream_decoder.h"

namespace orvalis::bz2 {

// A candidate block rebuilt as a one-block stream.
struct BlockTask {
  std::string input;
  // Output beyond this is not kept: a block of repeated bytes expands about 45-fold, so such a
  // block is decoded again when its turn comes.
  size_t keepLimit = 0;
  int level = 0;  // the level digit of the header the block was rebuilt with
  // Results, valid once the pool reports the task done.
  bool whole = false;  // decoded to the end: one complete block whose CRC matched
  bool kept = false;   // `output` holds all of it
  std::string output;
};

// Decodes `task` on the calling thread.
void DecodeBlock(BlockTask& task);

class BlockDecodePool {
 public:
  // `workerStart`, when given, runs first on each worker's thread.
  explicit BlockDecodePool(int workers, const std::function<void()>& workerStart = nullptr);
  ~BlockDecodePool();
  BlockDecodePool(const BlockDecodePool&) = delete;
  BlockDecodePool& operator=(const BlockDecodePool&) = delete;

  void Submit(std::shared_ptr<BlockTask> task);
  bool Done(const std::shared_ptr<BlockTask>& task);
  void Wait(const std::shared_ptr<BlockTask>& task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<BlockTask>> queue_;
  std::vector<std::shared_ptr<BlockTask>> done_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace orvalis::bz2
