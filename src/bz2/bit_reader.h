#pragma once
// Reads a buffer as bits from each byte's most significant bit, through a 64-bit window that
// holds the next bits at its top. Past the buffer's end the window is filled with zero bits;
// Available() says how many of the bits it holds are real.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvalis::bz2 {

class BitReader {
 public:
  // Starts at bit `bit` of the `size` bytes at `data`.
  BitReader(const uint8_t* data, size_t size, uint64_t bit)
      : begin_(data), next_(data + bit / 8), end_(data + size) {
    if (next_ >= end_) {
      next_ = end_;
      return;
    }
    Refill();
    Skip(static_cast<unsigned>(bit % 8));
  }

  // Fills the window so that it holds at least 56 bits, or all that remain.
  void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, next_, sizeof word);
      window_ |= __builtin_bswap64(word) >> held_;
      next_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    while (held_ < 56 && next_ < end_) {
      window_ |= uint64_t{*next_++} << (56 - held_);
      held_ += 8;
    }
  }

  // Bits of the window that come from the buffer.
  unsigned Available() const { return held_; }
  // The next `bits` bits (1 to 56), without taking them; zero past the end.
  uint64_t Peek(unsigned bits) const { return window_ >> (64 - bits); }
  // Takes `bits` bits that the window holds (at most Available()).
  void Skip(unsigned bits) {
    window_ <<= bits;
    held_ -= bits;
  }
  // Takes and returns `bits` bits (1 to 32), refilling as needed; false when the buffer ends
  // first.
  bool Read(unsigned bits, uint32_t* value) {
    if (held_ < bits) Refill();
    if (held_ < bits) return false;
    *value = static_cast<uint32_t>(Peek(bits));
    Skip(bits);
    return true;
  }

  // The bit of the buffer that comes next.
  uint64_t Position() const { return static_cast<uint64_t>(next_ - begin_) * 8 - held_; }

 private:
  const uint8_t* begin_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t window_ = 0;
  unsigned held_ = 0;
};

}  // namespace orvalis::bz2
