#pragma once
// One of a block's coding tables: the canonical prefix code that bzip2 gives an alphabet from
// each symbol's code length, decoded by a table look-up of several bits at a time. Any set of
// lengths is taken, complete or not, and decodes as libbz2 decodes it: a symbol's code is the
// first prefix, shortest first, that the canonical limits admit, and a pattern that no code of
// up to 20 bits admits is an error once 21 bits of it have been read.

#include <array>
#include <cstdint>

#include "bz2/bit_reader.h"

namespace orvalis::bz2 {

inline constexpr unsigned kLongestCode = 20;
inline constexpr int kMaxAlphabet = 258;

class HuffmanCode {
 public:
  static constexpr int kBadCode = -1;   // the bits are no symbol's code
  static constexpr int kNeedBits = -2;  // the reader ends inside the code

  // `lengths[i]` (1 to 20) for each of the `alphabet` symbols.
  void Build(const uint8_t* lengths, int alphabet);
  // Takes the next symbol's code from `reader` and returns the symbol, or kBadCode or
  // kNeedBits (and then takes nothing).
  int Decode(BitReader& reader) const {
    if (reader.Available() <= kLongestCode) reader.Refill();
    const uint16_t entry = lookup_[reader.Peek(kLookupBits)];
    const unsigned length = entry & kLengthMask;
    if (length != 0 && length <= reader.Available()) {
      reader.Skip(length);
      return entry >> kLengthBits;
    }
    return DecodeBitByBit(reader);
  }

 private:
  static constexpr unsigned kLookupBits = 10;
  static constexpr unsigned kLengthBits = 5;
  static constexpr uint16_t kLengthMask = (1u << kLengthBits) - 1;

  int DecodeBitByBit(BitReader& reader) const;

  // For each value of the next kLookupBits bits: the symbol and its length when the code is
  // that short, else 0.
  std::array<uint16_t, 1u << kLookupBits> lookup_{};
  unsigned shortest_ = 1;
  // By length: the largest code of that length (or less than any), and what a code's value
  // less this gives as its index into symbols_.
  std::array<int32_t, kLongestCode + 2> limit_{};
  std::array<int32_t, kLongestCode + 2> base_{};
  std::array<uint16_t, kMaxAlphabet> symbols_{};  // by length, then by symbol
};

}  // namespace orvalis::bz2
