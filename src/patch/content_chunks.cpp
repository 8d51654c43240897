#include "patch/content_chunks.h"

#include <algorithm>
#include <array>

namespace orvalis::patch {
namespace {

// 256 pseudo-random words from a fixed seed (splitmix64): every chunker of generation 1 cuts
// the same bytes at the same places.
constexpr std::array<uint64_t, 256> GearTable() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x6f7276616c697331;  // generation 1's seed
  for (uint64_t& word : table) {
    state += 0x9e3779b97f4a7c15;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    word = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<uint64_t, 256> kGear = GearTable();

int Log2(uint32_t power) {
  int bits = 0;
  while ((uint32_t{1} << bits) < power) ++bits;
  return bits;
}

// A mask of the hash's `bits` highest bits: the gear hash's high bits depend on the last 64
// bytes, its low ones only on the last few.
uint64_t HighBits(int bits) { return bits <= 0 ? 0 : ~uint64_t{0} << (64 - bits); }

}  // namespace

bool AreUsable(const ChunkParameters& parameters) {
  const uint32_t average = parameters.average;
  return parameters.minimum > 0 && parameters.minimum < average && average < parameters.maximum &&
         parameters.maximum <= kLargestChunk && (average & (average - 1)) == 0 && average >= 64 &&
         parameters.table == 1;
}

ContentChunker::ContentChunker(const ChunkParameters& parameters) : parameters_(parameters) {
  const int bits = Log2(parameters.average);
  // One bit either side: measured on real files, the fewest changed bytes after an edit (two
  // bits and none both cost more).
  strictMask_ = HighBits(bits + 1);
  looseMask_ = HighBits(bits - 1);
}

size_t ContentChunker::Scan(const uint8_t* data, size_t size, bool* cut) {
  size_t i = 0;
  // The first bytes of a chunk are never a cut: they only fill the hash's window.
  if (length_ < parameters_.minimum) {
    const size_t skip = std::min<size_t>(size, parameters_.minimum - length_);
    const size_t window = std::min<size_t>(skip, 64);
    for (size_t k = skip - window; k < skip; ++k) hash_ = (hash_ << 1) + kGear[data[k]];
    i = skip;
    length_ += static_cast<uint32_t>(skip);
  }
  for (; i < size; ++i) {
    hash_ = (hash_ << 1) + kGear[data[i]];
    ++length_;
    const uint64_t mask = length_ < parameters_.average ? strictMask_ : looseMask_;
    if ((hash_ & mask) == 0 || length_ >= parameters_.maximum) {
      *cut = true;
      hash_ = 0;
      length_ = 0;
      return i + 1;
    }
  }
  *cut = false;
  return size;
}

}  // namespace orvalis::patch
