#pragma once
// The chunks of the player's copy of a file that the file's new version holds too, found while
// the patch is under way: one thread cuts the copy as the publisher cut the new version, another
// takes the digests of the cuts, and the patch asks for each chunk when its turn comes.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "patch/block_map.h"

namespace orvalis::update {

class LocalChunks {
 public:
  // Starts on the copy at `path`; `map` outlives this.
  LocalChunks(const std::string& path, const patch::BlockMap& map);
  // Stops both threads without waiting for the rest of the copy.
  ~LocalChunks();
  LocalChunks(const LocalChunks&) = delete;
  LocalChunks& operator=(const LocalChunks&) = delete;

  // Where the copy holds a chunk with `digest`: waits until one is found or the whole copy is
  // cut and hashed; nothing when it holds none. A copy that cannot be read to its end holds what
  // was read.
  std::optional<uint64_t> Find(const patch::ChunkDigest& digest);
  // Whether the copy holds any chunk of the new version: waits for the first, or the end.
  bool HoldsAny();

 private:
  struct DigestHash {
    size_t operator()(const patch::ChunkDigest& digest) const {
      size_t value = 0;
      std::memcpy(&value, digest.data(), sizeof value);
      return value;
    }
  };

  void Cut(const std::string& path);
  void Hash(const std::string& path);
  // Under the lock: nothing more will be found.
  bool Complete() const { return hashed_ || stopping_; }

  const patch::BlockMap& map_;
  std::unordered_set<patch::ChunkDigest, DigestHash> wanted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<uint64_t, uint64_t>> cuts_;  // start and length, not yet hashed
  bool cut_ = false;                                // the whole copy is cut
  bool hashed_ = false;                             // and every cut hashed
  bool stopping_ = false;
  std::unordered_map<patch::ChunkDigest, uint64_t, DigestHash> found_;
  std::thread cutter_;
  std::thread hasher_;
};

}  // namespace orvalis::update
