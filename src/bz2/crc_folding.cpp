#include "bz2/crc_folding.h"

#include <immintrin.h>

namespace orvalis::bz2 {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;  // x^32 is implied

// x^n modulo the polynomial, n >= 32.
constexpr uint64_t PowerOfX(unsigned n) {
  uint32_t value = kPolynomial;  // x^32
  for (unsigned k = 32; k < n; ++k)
    value = (value << 1) ^ ((value & 0x80000000u) ? kPolynomial : 0);
  return value;
}
constexpr uint64_t kXTo128 = PowerOfX(128);
constexpr uint64_t kXTo192 = PowerOfX(192);

// The bytes of a register in the opposite order.
__attribute__((target("ssse3"))) __m128i Reversed(__m128i bytes) {
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Bit i of a register is the coefficient of x^i; the first byte of a chunk holds the highest.
__attribute__((target("ssse3"))) __m128i LoadChunk(const uint8_t* data) {
  return Reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
}

}  // namespace

bool CanFoldCrc() {
  static const bool can = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }();
  return can;
}

__attribute__((target("pclmul,ssse3"))) void FoldCrcChunks(const uint8_t* data, size_t chunks,
                                                           uint32_t crc, uint8_t folded[16]) {
  // The running CRC joins the first four bytes: the CRC of a text from a state s is that of the
  // text with s added to its first 32 bits, from zero.
  __m128i sum = _mm_xor_si128(LoadChunk(data), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  // What came before, moved 128 bits on: its high half times x^192, its low half times x^128.
  const __m128i keys = _mm_set_epi64x(static_cast<int64_t>(kXTo192), static_cast<int64_t>(kXTo128));
  for (size_t k = 1; k < chunks; ++k) {
    const __m128i high = _mm_clmulepi64_si128(sum, keys, 0x11);
    const __m128i low = _mm_clmulepi64_si128(sum, keys, 0x00);
    sum = _mm_xor_si128(_mm_xor_si128(high, low), LoadChunk(data + 16 * k));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), Reversed(sum));
}

}  // namespace orvalis::bz2
