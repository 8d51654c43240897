#pragma once
// Our own decoder of a bzip2 stream laid out in a buffer: the header, block after block, and
// the end marker with the stream's combined CRC. It gives libbz2's statuses for the same bytes:
// BZ_STREAM_END, BZ_DATA_ERROR_MAGIC for bytes that are no stream, BZ_DATA_ERROR for a stream
// that is malformed or whose CRCs do not match, and BZ_OK when the bytes end first.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bz2/block_decoder.h"

namespace orvalis::bz2 {

class StreamDecoder {
 public:
  // At a stream's header; blocks are decoded by `blocks`.
  explicit StreamDecoder(BlockDecoder& blocks) : blocks_(blocks) { blocks_.Forget(); }
  // At a block boundary of a stream of `level`, after blocks whose combined CRC is `combined`.
  StreamDecoder(BlockDecoder& blocks, int level, uint32_t combined)
      : blocks_(blocks), atHeader_(false), level_(level), combined_(combined) {
    blocks_.Forget();
  }

  // Decodes from bit *bit of the `size` bytes at `data` as far as they go. On BZ_OK, *bit is
  // the boundary reached (where the header or the block that the bytes end inside begins) and
  // the next call must start there with the same bytes and more (a block the bytes end inside
  // goes on where it stopped); when the handler stopped the decoding,
  // *stopped is set. On BZ_STREAM_END, *bit is just past the end marker.
  int Decode(const uint8_t* data, size_t size, uint64_t* bit, const OutputHandler& handler,
             bool* stopped);

 private:
  BlockDecoder& blocks_;
  bool atHeader_ = true;
  bool inBlock_ = false;  // the block at the boundary has been begun
  int level_ = 0;
  uint32_t combined_ = 0;
};

// Decodes the whole stream `input` and hands its output on. Returns BZ_STREAM_END, an error,
// or BZ_OK when the input ended first or the handler stopped it (then *stopped is set).
int DecodeStream(const std::string& input, const OutputHandler& handler, bool* stopped = nullptr);

}  // namespace orvalis::bz2
