#include "bz2/bz2_block_pool.h"

#include <bzlib.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "bz2/compress.h"

namespace orvalis::bz2 {
namespace {

// Freed blocks kept for the next stream, by size. A handful: a decoder holds two or three.
struct BlockCache {
  static constexpr size_t kKept = 4;
  std::vector<std::pair<size_t, void*>> blocks;
  ~BlockCache() {
    for (const auto& [size, block] : blocks) std::free(block);
  }
};

// Each thread's cache, freed when the thread ends. A thread key rather than a thread_local
// object: MinGW-w64 may release a thread_local object's storage before its destructor runs.
BlockCache& ThreadCache() {
  static const pthread_key_t key = [] {
    pthread_key_t created{};
    pthread_key_create(&created, [](void* cache) { delete static_cast<BlockCache*>(cache); });
    return created;
  }();
  auto* cache = static_cast<BlockCache*>(pthread_getspecific(key));
  if (cache == nullptr) {
    cache = new BlockCache;
    pthread_setspecific(key, cache);
  }
  return *cache;
}

// Each block carries its size in front of it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* CachedAllocate(void*, int items, int size) {
  const size_t bytes = static_cast<size_t>(items) * static_cast<size_t>(size);
  BlockCache& cache = ThreadCache();
  for (auto it = cache.blocks.begin(); it != cache.blocks.end(); ++it) {
    if (it->first == bytes) {
      void* block = it->second;
      cache.blocks.erase(it);
      return static_cast<char*>(block) + kHeader;
    }
  }
  void* block = std::malloc(bytes + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = bytes;
  return static_cast<char*>(block) + kHeader;
}

void CachedFree(void*, void* address) {
  if (address == nullptr) return;
  void* block = static_cast<char*>(address) - kHeader;
  BlockCache& cache = ThreadCache();
  if (cache.blocks.size() < BlockCache::kKept) {
    cache.blocks.emplace_back(*static_cast<size_t*>(block), block);
  } else {
    std::free(block);
  }
}

}  // namespace

void UseThreadCache(bz_stream& strm) {
  strm.bzalloc = CachedAllocate;
  strm.bzfree = CachedFree;
  strm.opaque = nullptr;
}

int DecodeStream(const std::string& input, const OutputHandler& handler, bool* stopped) {
  bz_stream strm{};
  UseThreadCache(strm);
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) {
    FatalInternalError("BZ2_bzDecompressInit failed");
  }
  strm.next_in = const_cast<char*>(input.data());
  strm.avail_in = static_cast<unsigned>(input.size());
  char buffer[kOutputPiece];
  int status = BZ_OK;
  while (true) {
    strm.next_out = buffer;
    strm.avail_out = sizeof buffer;
    status = BZ2_bzDecompress(&strm);
    const size_t produced = sizeof buffer - strm.avail_out;
    if (status != BZ_OK && status != BZ_STREAM_END) break;
    if (produced > 0 && !handler(buffer, produced)) {
      if (stopped != nullptr) *stopped = true;
      status = BZ_OK;
      break;
    }
    if (status == BZ_STREAM_END) break;
    if (strm.avail_in == 0 && produced == 0) break;
  }
  BZ2_bzDecompressEnd(&strm);
  return status;
}

BlockDecodePool::BlockDecodePool(int workers) {
  for (int i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { Work(); });
}

BlockDecodePool::~BlockDecodePool() {
  {
    std::lock_guard lock(mutex_);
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
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    DecodeBlock(*task);
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(task));
    }
    finished_.notify_all();
  }
}

void DecodeBlock(BlockTask& task) {
  task.kept = true;
  // Most blocks unpack to less than the limit: one allocation, no copies while it grows.
  task.output.reserve(task.keepLimit);
  try {
    const int status = DecodeStream(task.input, [&](const char* data, size_t size) {
      if (task.kept && task.output.size() + size <= task.keepLimit) {
        task.output.append(data, size);
      } else if (task.kept) {
        task.kept = false;
        std::string().swap(task.output);
      }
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
