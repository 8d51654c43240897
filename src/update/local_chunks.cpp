/*
 * Finds which chunks of a block map a local file already holds, and at what offset, while callers
 * are already asking. One thread cuts the file by content and queues the pieces; a second reads
 * each piece again, digests it and publishes those the map wants. One mutex and one condition
 * variable cover the queue, the results and the end flags, and lookups sleep on them until an
 * answer is certain.
 */
#include "update/local_chunks.h"

#include "patch/content_chunks.h"
#include "platform/files.h"

namespace orvalis::update {
namespace {

constexpr int64_t kReadPiece = int64_t{1} << 20;

}  // namespace

LocalChunks::LocalChunks(const std::string& path, const patch::BlockMap& map) : map_(map) {
  // Filled before either thread starts and not changed by them, so Hash reads it without the lock.
  for (const patch::MappedChunk& chunk : map.chunks) wanted_.insert(chunk.digest);
  cutter_ = std::thread([this, path] { Cut(path); });
  hasher_ = std::thread([this, path] { Hash(path); });
}

LocalChunks::~LocalChunks() {
  {
    // Set under the lock, so that Hash cannot check the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  cutter_.join();
  hasher_.join();
}

std::optional<uint64_t> LocalChunks::Find(const patch::ChunkDigest& digest) {
  std::unique_lock lock(mutex_);
  // A hit returns at once, even while the rest of the file is still being cut.
  changed_.wait(lock, [&] { return found_.count(digest) != 0 || Complete(); });
  const auto found = found_.find(digest);
  if (found == found_.end()) return std::nullopt;
  return found->second;
}

bool LocalChunks::HoldsAny() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !found_.empty() || Complete(); });
  return !found_.empty();
}

void LocalChunks::Cut(const std::string& path) {
  try {
    platform::FileHandle file = platform::OpenForReading(path);
    patch::ContentChunker chunker(map_.parameters);
    std::string piece(static_cast<size_t>(kReadPiece), '\0');
    uint64_t at = 0, chunkStart = 0;
    // Queues offset and length: ends at 5000 and 12000 give (0, 5000) and (5000, 7000).
    const auto add = [&](uint64_t end) {
      {
        std::lock_guard lock(mutex_);
        cuts_.emplace_back(chunkStart, end - chunkStart);
      }
      changed_.notify_all();
      chunkStart = end;
    };
    // A file that does not open, or a read that fails, ends the loop like the end of the file
    // does.
    for (int64_t read; file.IsOpen() && (read = file.Read(piece.data(), kReadPiece)) > 0;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
      for (size_t used = 0; used < static_cast<size_t>(read);) {
        bool cut = false;
        const size_t taken = chunker.Scan(bytes + used, static_cast<size_t>(read) - used, &cut);
        used += taken;
        at += taken;
        if (cut) add(at);
      }
    }
    // The bytes after the last boundary form a chunk too.
    if (at > chunkStart) add(at);
  } catch (const std::exception&) {
    // Out of memory: the cuts made so far are what the copy offers.
  }
  {
    // Reached after an exception as well; otherwise Hash would wait forever on an empty queue.
    std::lock_guard lock(mutex_);
    cut_ = true;
  }
  changed_.notify_all();
}

void LocalChunks::Hash(const std::string& path) {
  try {
    platform::FileHandle file = platform::OpenForReading(path);
    std::string bytes(map_.parameters.maximum, '\0');
    while (true) {
      std::pair<uint64_t, uint64_t> chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || cut_ || !cuts_.empty(); });
        // Once cutting has ended, the queue is still drained; a stop drops what is left in it.
        if (stopping_ || cuts_.empty()) break;
        chunk = cuts_.front();
        cuts_.pop_front();
      }
      // The copy's bytes are in the system's cache: the cutter has just read them.
      const auto length = static_cast<int64_t>(chunk.second);
      // A chunk longer than the buffer or a short read is skipped, so no digest covers stale
      // bytes.
      if (length > static_cast<int64_t>(bytes.size()) ||
          file.ReadAtOffset(chunk.first, bytes.data(), length) != length) {
        continue;
      }
      const patch::ChunkDigest digest = patch::DigestOf(
          reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(length));
      if (wanted_.count(digest) == 0) continue;
      {
        std::lock_guard lock(mutex_);
        found_.emplace(digest, chunk.first);
      }
      changed_.notify_all();
    }
  } catch (const std::exception&) {
    // Out of memory: the chunks found so far are what the copy holds.
  }
  {
    // Set after the last insertion on every way out: whoever sees it under the lock knows that
    // found_ grows no more.
    std::lock_guard lock(mutex_);
    hashed_ = true;
  }
  changed_.notify_all();
}

}  // namespace orvalis::update
