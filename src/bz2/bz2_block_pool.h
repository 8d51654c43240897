#pragma once
// Workers that decode candidate blocks, each rebuilt as a stream of its own, through libbz2.

#include <bzlib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::bz2 {

// Output is handed on in pieces of at most this size, as the sequential writer does.
inline constexpr size_t kOutputPiece = 65536;

// Takes one piece of decoded output; false stops the decoding.
using OutputHandler = std::function<bool(const char* data, size_t size)>;

// Points libbz2's allocations at a cache kept by each thread: a decoder asks for the same few
// large blocks (its state and the block's table, 3.6 MB at level 9) for every stream, and a
// thread that decodes block after block then neither faults in fresh pages each time nor
// scatters the heap, so memory stays flat however long the file.
void UseThreadCache(bz_stream& strm);

// Decodes the whole stream `input` through libbz2 and hands its output on. Returns libbz2's
// last status: BZ_STREAM_END, an error, BZ_OK when the input ended first, or BZ_OK when the
// handler stopped it (then *stopped is set).
int DecodeStream(const std::string& input, const OutputHandler& handler, bool* stopped = nullptr);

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
  explicit BlockDecodePool(int workers);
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
