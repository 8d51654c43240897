#pragma once
// The bit-level shape of a bzip2 stream: a header "BZh" and a level digit, blocks that each
// begin with a 48-bit magic at any bit position, and an end marker with the stream's combined
// CRC. Bits are numbered from the first byte's most significant bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::bz2 {

inline constexpr uint64_t kBlockMagic = 0x314159265359;
inline constexpr uint64_t kEndMagic = 0x177245385090;
inline constexpr unsigned kMagicBits = 48;
inline constexpr unsigned kHeaderBits = 32;
// The end marker: its magic and the combined CRC.
inline constexpr unsigned kEndMarkerBits = kMagicBits + 32;

// Where a block magic or an end magic lies. Either may also occur by chance inside a block's
// data: a mark is a place to try, not a proven boundary.
struct Mark {
  uint64_t bit = 0;
  bool end = false;  // the end-of-stream magic
};

// The 32 bits of the header of a stream of `level` ("BZh" and the digit).
uint64_t HeaderBits(int level);
// The level that 32 header bits name, or 0 when they are no stream header.
int HeaderLevel(uint64_t bits);

// Finds every mark in bytes that arrive in pieces, at any bit position, in one pass with a
// table lookup per byte.
class MarkScanner {
 public:
  // Scans the next piece of the reply; appends the marks that it completes, in order.
  void Scan(const char* data, size_t size, std::vector<Mark>& marks);
  // Every mark that starts before this bit has been reported.
  uint64_t ScannedTo() const;

 private:
  // The last bytes of the previous piece, so that a magic across two pieces is found.
  std::string carry_;
  uint64_t carryStart_ = 0;  // the byte offset of carry_[0]
};

// A growing string of bits, packed from the most significant bit of each byte.
class BitString {
 public:
  BitString() = default;
  // Writes into `storage`, whose bytes are dropped and whose capacity is kept.
  explicit BitString(std::string storage);
  void Append(uint64_t value, unsigned bits);  // bits <= 56
  // Appends `bits` bits of `data` starting at bit `from`.
  void AppendFrom(const uint8_t* data, uint64_t from, uint64_t bits);
  uint64_t Size() const { return bytes_.size() * 8 + pending_; }
  // The bytes, the last one padded with zero bits.
  std::string Bytes() const;
  // The same, moved out; the string is empty afterwards.
  std::string Release();

 private:
  std::string bytes_;
  uint64_t accumulator_ = 0;
  unsigned pending_ = 0;  // bits held in the accumulator, fewer than 8
};

// The block at bits [from, to) of `data` made a stream of its own: a header of `level`, the
// block, and an end marker whose combined CRC is the block's own (read from its header).
// `to - from` must hold at least a magic and a CRC.
std::string BlockAsStream(const uint8_t* data, uint64_t from, uint64_t to, int level);

// `bits` bits of `data` from bit `from`, as a number.
uint64_t ReadBits(const uint8_t* data, uint64_t from, unsigned bits);

// The CRC that bzip2 keeps over a block's bytes, and the combined CRC of a stream after a
// block with `blockCrc`.
uint32_t BlockCrc(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu);
inline uint32_t CombineCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// Four bytes that, appended to bytes whose running CRC is `state`, make the block's CRC
// `target` (the running CRC before its final inversion becomes ~target).
std::string ForceCrc(uint32_t state, uint32_t target);

}  // namespace orvalis::bz2
