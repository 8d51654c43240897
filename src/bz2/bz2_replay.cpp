/*
 * Keeps reply bytes from the one holding the decoder's position onward, so a block cut off by one
 * Feed is decoded on in the next.
 */
#include "bz2/bz2_replay.h"

#include <bzlib.h>

namespace orvalis::bz2 {

Bz2Replay::Bz2Replay(uint64_t byte) : decoder_(*blocks_), heldStart_(byte), nextByte_(byte) {}

Bz2Replay::Bz2Replay(uint64_t bit, int level, uint32_t combined)
    : decoder_(*blocks_, level, combined), heldStart_(bit / 8), bit_(bit % 8), nextByte_(bit / 8) {}

int Bz2Replay::Feed(const char* data, size_t size, const OutputHandler& handler, bool* stopped) {
  held_.append(data, size);
  nextByte_ += size;
  const int status = decoder_.Decode(reinterpret_cast<const uint8_t*>(held_.data()), held_.size(),
                                     &bit_, handler, stopped);
  if (status == BZ_STREAM_END) {
    // Rounds up to a whole byte: bit_ 17 puts the end 3 bytes past heldStart_.
    streamEnd_ = heldStart_ + (bit_ + 7) / 8;
    nextByte_ = streamEnd_;
    return status;
  }
  if (status != BZ_OK || *stopped) return status;
  // Bytes wholly before the boundary reached are no longer needed.
  const uint64_t drop = bit_ / 8;
  held_.erase(0, drop);
  heldStart_ += drop;
  // With bit_ at 21, two bytes go and bit_ becomes 5, still the same reply bit.
  bit_ -= drop * 8;
  return BZ_OK;
}

}  // namespace orvalis::bz2
