#pragma once
// The sequential decoder, started part way through a reply: at a stream's header, or at a
// block boundary inside a stream. Whatever the bytes hold from there on, it produces the output
// and the status that one decoder fed the whole reply from its start would.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bz2/bz2_block_pool.h"

namespace orvalis::bz2 {

class Bz2Replay {
 public:
  // At the header that starts at reply byte `byte`.
  explicit Bz2Replay(uint64_t byte);
  // At reply bit `bit`, inside a stream of `level` whose blocks before it have the combined CRC
  // `combined`. The first byte handed to Feed must be the one that holds `bit`.
  Bz2Replay(uint64_t bit, int level, uint32_t combined);
  ~Bz2Replay();
  Bz2Replay(const Bz2Replay&) = delete;
  Bz2Replay& operator=(const Bz2Replay&) = delete;

  // The reply byte that the next Feed starts with.
  uint64_t NextByte() const { return nextByte_; }

  // Feeds the next reply bytes. Returns BZ_OK when they were all taken (or `handler` stopped
  // it: then *stopped is set), BZ_STREAM_END when the stream ended (see StreamEndByte), or
  // libbz2's error.
  int Feed(const char* data, size_t size, const OutputHandler& handler, bool* stopped);
  // After BZ_STREAM_END: the reply byte just past the stream.
  uint64_t StreamEndByte() const { return streamEnd_; }

 private:
  int Run(const char* data, size_t size, const OutputHandler& handler, bool* stopped,
          size_t* consumed);

  bz_stream strm_{};
  uint64_t nextByte_ = 0;
  uint64_t streamEnd_ = 0;
  // Made-up bytes that come before the reply's: a header and a block that gives the decoder
  // the combined CRC of the blocks it did not see.
  std::string prefix_;
  unsigned headBits_ = 0;  // bits of the first reply byte that precede the start
  bool prefixFed_ = false;
  size_t skipOutput_ = 0;  // the made-up block's output, not handed on
};

}  // namespace orvalis::bz2
