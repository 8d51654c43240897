#pragma once
// The sequential decoder, started part way through a reply: at a stream's header, or at a
// block boundary inside a stream. Whatever the bytes hold from there on, it produces the output
// and the status that one decoder fed the whole reply from its start would.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bz2/stream_decoder.h"

namespace orvalis::bz2 {

class Bz2Replay {
 public:
  // At the header that starts at reply byte `byte`.
  explicit Bz2Replay(uint64_t byte);
  // At reply bit `bit`, inside a stream of `level` whose blocks before it have the combined CRC
  // `combined`. The first byte handed to Feed must be the one that holds `bit`.
  Bz2Replay(uint64_t bit, int level, uint32_t combined);

  // The reply byte that the next Feed starts with.
  uint64_t NextByte() const { return nextByte_; }

  // Feeds the next reply bytes. Returns BZ_OK when they were all taken (or `handler` stopped
  // it: then *stopped is set), BZ_STREAM_END when the stream ended (see StreamEndByte), or the
  // error.
  int Feed(const char* data, size_t size, const OutputHandler& handler, bool* stopped);
  // After BZ_STREAM_END: the reply byte just past the stream.
  uint64_t StreamEndByte() const { return streamEnd_; }

 private:
  // Its own, for it keeps a block begun from one Feed to the next.
  std::unique_ptr<BlockDecoder> blocks_ = std::make_unique<BlockDecoder>();
  StreamDecoder decoder_;
  std::string held_;        // reply bytes from the one that holds bit_
  uint64_t heldStart_ = 0;  // the reply byte of held_[0]
  uint64_t bit_ = 0;        // where the decoder stands, in held_'s bits
  uint64_t nextByte_ = 0;
  uint64_t streamEnd_ = 0;
};

}  // namespace orvalis::bz2
