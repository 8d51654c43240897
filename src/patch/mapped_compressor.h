#pragma once
// Compresses a file into one ordinary bzip2 stream whose blocks end at the content's cuts, and
// maps where each block starts: every bzip2 reader unpacks the object as before, and a launcher
// can fetch and decode the blocks of single chunks.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patch/block_map.h"
#include "patch/content_chunks.h"
#include "signing/sha256.h"

namespace orvalis::patch {

class MappedCompressor {
 public:
  // Takes each piece of the object as it is made.
  using Output = std::function<void(const char* data, size_t size)>;

  // Throws std::runtime_error when libbz2 cannot start.
  MappedCompressor(int level, const ChunkParameters& parameters, Output output);
  ~MappedCompressor();
  MappedCompressor(const MappedCompressor&) = delete;
  MappedCompressor& operator=(const MappedCompressor&) = delete;

  // The next bytes of the file.
  void Feed(const char* data, size_t size);
  // Ends the stream and returns its map. Throws std::runtime_error when libbz2 fails or a block
  // does not start where the map would say.
  BlockMap Finish();

 private:
  // Compresses with `action` until libbz2 has taken the input and made what it asks for.
  void Compress(const char* data, size_t size, int action);
  // Ends the current chunk's block.
  void EndChunk();
  // Hands a piece of the object on, and keeps what a pending block start needs.
  void TakeOutput(const char* data, size_t size);
  // Finds the exact start of each pending block once the bytes that hold it are out (all of
  // them, when the stream has ended).
  void ResolveBoundaries(bool streamEnded = false);

  int level_;
  ChunkParameters parameters_;
  Output output_;
  bz_stream strm_{};
  std::string buffer_;
  ContentChunker chunker_;
  signing::Sha256 chunkDigest_;
  uint32_t chunkLength_ = 0;
  uint64_t written_ = 0;  // bytes of the object so far
  std::vector<MappedChunk> chunks_;
  // Where each block after a cut (or the end marker) starts: known to the byte when the cut is
  // made, to the bit once the next bytes are out.
  std::vector<uint64_t> pendingBytes_;
  std::vector<uint64_t> boundaries_;  // bits, resolved in order
  std::string tail_;                  // the object's bytes from tailStart_ on, while one is pending
  uint64_t tailStart_ = 0;
};

}  // namespace orvalis::patch
