#include "bz2/bz2_bits.h"

#include <array>
#include <cstring>
#include <utility>

#include "bz2/crc_folding.h"

namespace orvalis::bz2 {
namespace {

constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
// A magic that starts at bit s of byte p covers the whole of bytes p + 1 ... p + 4 and reaches
// into byte p + 6 at most: a check at byte q = p + 1 reads bytes q - 1 ... q + 5.
constexpr size_t kBytesBefore = 1;
constexpr size_t kBytesAfter = 5;

// For each byte value: bit s (0 to 7) when the byte can be the second byte of a block magic
// starting at bit s of the byte before, bit 8 + s for an end magic; and the same for the third
// byte, so that a byte is looked at further only when the one after it agrees.
struct FirstByteTable {
  std::array<uint16_t, 256> shifts{};
  std::array<uint16_t, 256> thirdShifts{};
  constexpr FirstByteTable() {
    for (unsigned s = 0; s < 8; ++s) {
      shifts[(kBlockMagic >> (32 + s)) & 0xFF] |= static_cast<uint16_t>(1u << s);
      shifts[(kEndMagic >> (32 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (8 + s));
      thirdShifts[(kBlockMagic >> (24 + s)) & 0xFF] |= static_cast<uint16_t>(1u << s);
      thirdShifts[(kEndMagic >> (24 + s)) & 0xFF] |= static_cast<uint16_t>(1u << (8 + s));
    }
  }
};
constexpr FirstByteTable kTable;

// entries: the CRC of each byte; after[k]: of each byte followed by k + 1 zero bytes, so that
// eight bytes are taken in one step.
struct CrcTable {
  std::array<uint32_t, 256> entries{};
  std::array<std::array<uint32_t, 256>, 7> after{};
  constexpr CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      entries[i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = entries[i];
      for (auto& table : after) {
        c = (c << 8) ^ entries[c >> 24];
        table[i] = c;
      }
    }
  }
};
constexpr CrcTable kCrc;

constexpr uint64_t kHeaderPrefix = 0x425A68;  // "BZh"

// Shorter texts are not worth the folding's last steps.
constexpr size_t kFoldedAtLeast = 64;

}  // namespace

uint64_t HeaderBits(int level) { return kHeaderPrefix << 8 | static_cast<uint64_t>('0' + level); }

int HeaderLevel(uint64_t bits) {
  const uint64_t digit = bits & 0xFF;
  return (bits >> 8) == kHeaderPrefix && digit >= '1' && digit <= '9'
             ? static_cast<int>(digit - '0')
             : 0;
}

void MarkScanner::Scan(const char* data, size_t size, std::vector<Mark>& marks) {
  carry_.append(data, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(carry_.data());
  const size_t length = carry_.size();
  size_t q = kBytesBefore;
  for (; q + kBytesAfter < length; ++q) {
    const auto shifts =
        static_cast<uint16_t>(kTable.shifts[bytes[q]] & kTable.thirdShifts[bytes[q + 1]]);
    if (shifts == 0) continue;
    uint64_t window = 0;  // bytes q - 1 ... q + 5
    for (size_t k = q - kBytesBefore; k <= q + kBytesAfter; ++k) window = (window << 8) | bytes[k];
    for (unsigned set = shifts; set != 0; set &= set - 1) {
      const unsigned which = static_cast<unsigned>(__builtin_ctz(set));
      const unsigned s = which % 8;
      const bool end = which >= 8;
      if (((window >> (8 - s)) & kMask48) == (end ? kEndMagic : kBlockMagic)) {
        marks.push_back({(carryStart_ + q - 1) * 8 + s, end});
      }
    }
  }
  // Keep the bytes that a later check still needs.
  const size_t keep = q - kBytesBefore;
  carry_.erase(0, keep);
  carryStart_ += keep;
}

uint64_t MarkScanner::ScannedTo() const { return carryStart_ * 8; }

void BitString::Append(uint64_t value, unsigned bits) {
  accumulator_ = (accumulator_ << bits) | (value & ((uint64_t{1} << bits) - 1));
  pending_ += bits;
  while (pending_ >= 8) {
    pending_ -= 8;
    bytes_.push_back(static_cast<char>(accumulator_ >> pending_));
  }
  accumulator_ &= (uint64_t{1} << pending_) - 1;
}

void BitString::AppendFrom(const uint8_t* data, uint64_t from, uint64_t bits) {
  const unsigned head = static_cast<unsigned>(from % 8);
  data += from / 8;
  if (head != 0) {
    const unsigned take = static_cast<unsigned>(std::min<uint64_t>(8 - head, bits));
    Append(*data >> (8 - head - take), take);
    bits -= take;
    ++data;
  }
  const size_t whole = bits / 8;
  if (pending_ == 0) {
    bytes_.append(reinterpret_cast<const char*>(data), whole);
  } else if (whole > 0) {
    // Each byte written is the pending bits followed by the top of the next byte read: eight
    // at a time, from a word of the eight bytes before each and the last byte's top.
    const size_t at = bytes_.size();
    bytes_.resize(at + whole);
    auto* out = reinterpret_cast<uint8_t*>(bytes_.data() + at);
    const unsigned low = pending_;
    const unsigned high = 8 - low;
    out[0] = static_cast<uint8_t>(accumulator_ << high | data[0] >> low);
    size_t i = 1;
    for (; i + 8 <= whole; i += 8) {
      uint64_t before = 0;
      std::memcpy(&before, data + i - 1, sizeof before);
      const uint64_t word =
          __builtin_bswap64(__builtin_bswap64(before) << high | data[i + 7] >> low);
      std::memcpy(out + i, &word, sizeof word);
    }
    for (; i < whole; ++i) out[i] = static_cast<uint8_t>(data[i - 1] << high | data[i] >> low);
    accumulator_ = data[whole - 1] & ((1u << low) - 1);
  }
  data += whole;
  if (bits % 8 != 0) Append(*data >> (8 - bits % 8), static_cast<unsigned>(bits % 8));
}

BitString::BitString(std::string storage) : bytes_(std::move(storage)) { bytes_.clear(); }

std::string BitString::Release() {
  if (pending_ != 0) bytes_.push_back(static_cast<char>(accumulator_ << (8 - pending_)));
  accumulator_ = 0;
  pending_ = 0;
  return std::move(bytes_);
}

std::string BitString::Bytes() const {
  std::string out = bytes_;
  if (pending_ != 0) out.push_back(static_cast<char>(accumulator_ << (8 - pending_)));
  return out;
}

uint64_t ReadBits(const uint8_t* data, uint64_t from, unsigned bits) {
  uint64_t value = 0;
  for (unsigned i = 0; i < bits; ++i) {
    const uint64_t at = from + i;
    value = (value << 1) | ((data[at / 8] >> (7 - at % 8)) & 1);
  }
  return value;
}

uint32_t BlockCrc(const uint8_t* data, size_t size, uint32_t crc) {
  if (size >= kFoldedAtLeast && CanFoldCrc()) {
    std::array<uint8_t, 16> folded{};
    const size_t chunks = size / 16;
    FoldCrcChunks(data, chunks, crc, folded.data());
    data += chunks * 16;
    size -= chunks * 16;
    crc = BlockCrc(folded.data(), folded.size(), 0);
  }
  const auto& t = kCrc.after;
  for (; size >= 8; data += 8, size -= 8) {
    crc ^= uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    crc = t[6][crc >> 24] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][(crc >> 8) & 0xFF] ^ t[3][crc & 0xFF] ^
          t[2][data[4]] ^ t[1][data[5]] ^ t[0][data[6]] ^ kCrc.entries[data[7]];
  }
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kCrc.entries[(crc >> 24) ^ data[i]];
  return crc;
}

std::string ForceCrc(uint32_t state, uint32_t target) {
  // After four bytes the running CRC depends only on the four table indices used: each byte of
  // the wanted state names one index, from the last byte backwards.
  std::array<uint8_t, 256> indexOfLowByte{};
  for (uint32_t i = 0; i < 256; ++i)
    indexOfLowByte[kCrc.entries[i] & 0xFF] = static_cast<uint8_t>(i);
  uint32_t wanted = ~target;
  std::array<uint8_t, 4> index{};
  for (int k = 3; k >= 0; --k) {
    const uint8_t low = static_cast<uint8_t>(wanted >> (8 * (3 - k)));
    index[k] = indexOfLowByte[low];
    wanted ^= kCrc.entries[index[k]] << (8 * (3 - k));
  }
  std::string bytes;
  for (int k = 0; k < 4; ++k) {
    const auto byte = static_cast<uint8_t>(index[k] ^ (state >> 24));
    bytes.push_back(static_cast<char>(byte));
    state = (state << 8) ^ kCrc.entries[index[k]];
  }
  return bytes;
}

std::string BlockAsStream(const uint8_t* data, uint64_t from, uint64_t to, int level) {
  BitString stream;
  stream.Append(HeaderBits(level), kHeaderBits);
  stream.AppendFrom(data, from, to - from);
  stream.Append(kEndMagic, kMagicBits);
  stream.Append(ReadBits(data, from + kMagicBits, 32), 32);
  return stream.Release();
}

}  // namespace orvalis::bz2
