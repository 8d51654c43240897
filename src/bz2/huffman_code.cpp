#include "bz2/huffman_code.h"

#include <algorithm>

namespace orvalis::bz2 {

void HuffmanCode::Build(const uint8_t* lengths, int alphabet) {
  unsigned longest = 0;
  shortest_ = kLongestCode;
  for (int i = 0; i < alphabet; ++i) {
    shortest_ = std::min<unsigned>(shortest_, lengths[i]);
    longest = std::max<unsigned>(longest, lengths[i]);
  }
  symbols_.fill(0);
  size_t next = 0;
  for (unsigned length = shortest_; length <= longest; ++length) {
    for (int i = 0; i < alphabet; ++i) {
      if (lengths[i] == length) symbols_[next++] = static_cast<uint16_t>(i);
    }
  }
  // shorter[n]: how many codes are shorter than n bits.
  std::array<int32_t, kLongestCode + 2> shorter{};
  for (int i = 0; i < alphabet; ++i) ++shorter[lengths[i] + 1];
  for (size_t n = 1; n < shorter.size(); ++n) shorter[n] += shorter[n - 1];
  limit_.fill(0);
  base_ = shorter;
  int32_t code = 0;
  for (unsigned n = shortest_; n <= longest; ++n) {
    code += shorter[n + 1] - shorter[n];
    limit_[n] = code - 1;
    code <<= 1;
  }
  for (unsigned n = shortest_ + 1; n <= longest; ++n) {
    base_[n] = ((limit_[n - 1] + 1) << 1) - shorter[n];
  }

  // The codes of each length up to kLookupBits fill the entries that begin with them. Those of
  // length n are the values from just past twice the limit of length n - 1 up to n's own limit:
  // a value no greater than a shorter limit has already been taken there.
  lookup_.fill(0);
  int32_t first = 0;
  for (unsigned n = shortest_; n <= std::min(longest, kLookupBits); ++n) {
    const int32_t last = std::min(limit_[n], (int32_t{1} << n) - 1);
    for (int32_t value = first; value <= last; ++value) {
      const int32_t index = value - base_[n];
      if (index < 0 || index >= kMaxAlphabet) continue;
      const auto entry =
          static_cast<uint16_t>(symbols_[static_cast<size_t>(index)] << kLengthBits | n);
      const unsigned spread = kLookupBits - n;
      std::fill_n(lookup_.begin() + (value << spread), size_t{1} << spread, entry);
    }
    first = (limit_[n] + 1) << 1;
  }
}

int HuffmanCode::DecodeBitByBit(BitReader& reader) const {
  unsigned length = shortest_;
  if (reader.Available() < length) return kNeedBits;
  auto value = static_cast<int32_t>(reader.Peek(length));
  while (true) {
    if (length > kLongestCode) return kBadCode;
    if (value <= limit_[length]) break;
    ++length;
    if (reader.Available() < length) return kNeedBits;
    value = static_cast<int32_t>(reader.Peek(length));
  }
  const int32_t index = value - base_[length];
  if (index < 0 || index >= kMaxAlphabet) return kBadCode;
  reader.Skip(length);
  return symbols_[static_cast<size_t>(index)];
}

}  // namespace orvalis::bz2
