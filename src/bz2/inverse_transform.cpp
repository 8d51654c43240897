#include "bz2/inverse_transform.h"

#include <cstring>

namespace orvalis::bz2 {
namespace {

// A link: the next row's number in the bits above the byte, and at the top the mark of a row
// where a stretch begins. Rows fit in 20 bits.
constexpr uint32_t kRowBits = 20;
constexpr uint32_t kRowMask = (uint32_t{1} << kRowBits) - 1;
constexpr uint32_t kEntersStart = uint32_t{1} << 31;
static_assert(InverseTransform::kMostRows < kRowMask);

// Rows apart at which stretches begin: a few thousand stretches in a full block, each long
// enough that ending one costs little beside its walk.
constexpr uint32_t kStartSpacing = 512;
// Stretches walked side by side: as many loads in flight as the cache serves at once.
constexpr uint32_t kLanes = 8;
// Each lane's room: every lane writes one byte at each step of the walk, so none writes more
// than the block's length.
constexpr size_t kLaneRoom = size_t{1} << kRowBits;

// Stretch s below Spaced(length) begins at row s * kStartSpacing; the origin's stretch is one
// of those, or the one just past them.
uint32_t Spaced(uint32_t length) { return (length + kStartSpacing - 1) / kStartSpacing; }
uint32_t OriginStretch(uint32_t length, uint32_t origin) {
  return origin % kStartSpacing == 0 ? origin / kStartSpacing : Spaced(length);
}

}  // namespace

void InverseTransform::Invert(uint8_t* text, uint32_t length,
                              const std::array<uint32_t, 256>& counts, uint32_t origin) {
  Link(text, length, counts, origin);
  WalkStretches(length, origin);
  if (!Gather(text, length, origin)) WalkCycle(text, length, origin);
}

void InverseTransform::Link(const uint8_t* column, uint32_t length,
                            const std::array<uint32_t, 256>& counts, uint32_t origin) {
  // The byte of row i of the last column begins row j of the first, its place among the sorted
  // bytes; the text goes on from row j with row i's byte. So row j links to row i.
  uint32_t* const links = links_.Reserve(size_t{length} + 1);
  std::array<uint32_t, 256> next{};
  uint32_t sum = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    next[byte] = sum;
    sum += counts[byte];
  }
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t byte = column[i];
    const bool start = (i % kStartSpacing == 0) | (i == origin);
    links[next[byte]++] = i << 8 | byte | (start ? kEntersStart : 0);
  }
  // The row past the last links to itself, unmarked: a lane with no stretch left walks there.
  links[length] = length << 8;
}

void InverseTransform::WalkStretches(uint32_t length, uint32_t origin) {
  const uint32_t* const links = links_.Data();
  uint8_t* const rooms = rooms_.Reserve(kLanes * kLaneRoom);
  const uint32_t spaced = Spaced(length);
  const uint32_t originStretch = OriginStretch(length, origin);
  const uint32_t stretches = originStretch == spaced ? spaced + 1 : spaced;
  stretches_.resize(stretches);
  const auto stretchAt = [&](uint32_t row) {
    return row == origin ? originStretch : row / kStartSpacing;
  };
  const auto rowOf = [&](uint32_t stretch) {
    return stretch == spaced ? origin : stretch * kStartSpacing;
  };

  std::array<uint32_t, kLanes> row{};
  std::array<uint32_t, kLanes> current{};
  std::array<uint32_t, kLanes> from{};
  uint32_t taken = 0;
  uint32_t walking = 0;
  // Gives lane k the next stretch from step `step` on, or the idle row.
  const auto begin = [&](uint32_t k, uint32_t step) {
    if (taken == stretches) {
      row[k] = length;
      return;
    }
    ++walking;
    current[k] = taken;
    from[k] = step;
    row[k] = rowOf(taken++);
  };
  for (uint32_t k = 0; k < kLanes; ++k) begin(k, 0);
  for (uint32_t step = 0; walking > 0; ++step) {
    uint8_t* const out = rooms + step;
    for (uint32_t k = 0; k < kLanes; ++k) {
      const uint32_t link = links[row[k]];
      out[k * kLaneRoom] = static_cast<uint8_t>(link);
      row[k] = link >> 8 & kRowMask;
      if ((link & kEntersStart) != 0) [[unlikely]] {
        stretches_[current[k]] = {from[k], step + 1 - from[k], stretchAt(row[k]), k};
        --walking;
        begin(k, step + 1);
      }
    }
  }
}

bool InverseTransform::Gather(uint8_t* text, uint32_t length, uint32_t origin) const {
  const uint32_t originStretch = OriginStretch(length, origin);
  const uint8_t* const rooms = rooms_.Data();
  uint32_t at = 0;
  uint32_t stretch = originStretch;
  do {
    const Stretch& piece = stretches_[stretch];
    // The origin's cycle is no longer than the block; longer would be a fault of the walk.
    if (piece.size > length - at) return false;
    std::memcpy(text + at, rooms + piece.lane * kLaneRoom + piece.from, piece.size);
    at += piece.size;
    stretch = piece.next;
  } while (stretch != originStretch);
  return at == length;
}

void InverseTransform::WalkCycle(uint8_t* text, uint32_t length, uint32_t origin) const {
  const uint32_t* const links = links_.Data();
  uint32_t row = origin;
  for (uint32_t k = 0; k < length; ++k) {
    const uint32_t link = links[row];
    text[k] = static_cast<uint8_t>(link);
    row = link >> 8 & kRowMask;
  }
}

}  // namespace orvalis::bz2
