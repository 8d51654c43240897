#pragma once
// The bytes of one reply that the decoder may still need, kept as the pieces they arrived in,
// addressed by their offset from the reply's start.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "bz2/bz2_bits.h"

namespace orvalis::bz2 {

class ReplyBytes {
 public:
  void Append(const char* data, size_t size);
  // One past the last byte received.
  uint64_t End() const { return end_; }
  // Bits [from, to) appended to `out`; every byte they touch must still be held.
  void CopyBits(uint64_t from, uint64_t to, BitString& out) const;
  uint64_t ReadBits(uint64_t from, unsigned bits) const;  // bits <= 56
  // The piece that holds byte `offset`, and where it starts.
  const std::string& PieceAt(uint64_t offset, uint64_t* start) const;
  // Lets go of the pieces that end at or before `offset`.
  void DropBefore(uint64_t offset);
  uint64_t HeldBytes() const { return end_ - start_; }

 private:
  std::deque<std::string> pieces_;
  uint64_t start_ = 0;  // the offset of pieces_.front()
  uint64_t end_ = 0;
};

}  // namespace orvalis::bz2
