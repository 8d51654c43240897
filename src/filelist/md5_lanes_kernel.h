#pragma once
// The MD5 compression written once for any lane type: `uint32_t` for one digest, or a vector of
// 32-bit lanes (GCC's vector extensions) for one digest in each lane. Included only by the
// kernels' own files, each compiled for the instructions its width needs; everything here has
// internal linkage, so that no kernel's code is ever shared with a file built for another
// processor.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "filelist/file_record.h"

namespace orvalis::filelist {
namespace {

// The sine table and the shifts of the four rounds.
inline constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// A digest's first value.
inline constexpr uint32_t kMd5Start[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The last block or two of a message of `length` bytes whose last `held` (fewer than 64) are at
// `tail`: those bytes, the bit after them, zeros, and the length in bits in the last eight bytes
// (little-endian, as MD5 has it). Returns how many blocks: two when the tail leaves fewer than
// nine bytes free.
inline size_t PaddedEnd(const uint8_t* tail, size_t held, uint64_t length, uint8_t (&last)[128]) {
  std::memset(last, 0, sizeof last);
  if (held > 0) std::memcpy(last, tail, held);
  last[held] = 0x80;
  const size_t blocks = held + 9 <= 64 ? 1 : 2;
  const uint64_t bits = length * 8;
  for (size_t k = 0; k < 8; ++k) last[64 * blocks - 8 + k] = static_cast<uint8_t>(bits >> 8 * k);
  return blocks;
}

// The digest's sixteen bytes: its four words, little-endian.
inline Md5Digest Md5DigestBytes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t words[4] = {a, b, c, d};
  Md5Digest digest{};
  for (size_t k = 0; k < 16; ++k) digest[k] = static_cast<uint8_t>(words[k / 4] >> 8 * (k % 4));
  return digest;
}

template <int kShift, class Lane>
inline Lane RotateLeft(Lane x) {
  return (x << kShift) | (x >> (32 - kShift));
}

// The four rounds' mixing functions, in the forms with the shortest chain through `b` (the
// value the step before produced).
template <class Lane>
inline Lane MixF(Lane b, Lane c, Lane d) {
  return d ^ (b & (c ^ d));
}
// The two terms have no bit in common: their sum is their union, and the term without `b` is
// ready before `b` is.
template <class Lane>
inline Lane MixG(Lane b, Lane c, Lane d) {
  return (c & ~d) + (b & d);
}
template <class Lane>
inline Lane MixH(Lane b, Lane c, Lane d) {
  return b ^ c ^ d;
}
template <class Lane>
inline Lane MixI(Lane b, Lane c, Lane d) {
  return c ^ (b | ~d);
}

// Step `kStep` (0 to 63): `a` becomes b + ((a + mix + word + sine) <<< shift). `a`, the word and
// the sine are summed while the step before still runs; only the mix waits for its `b`.
template <int kStep, class Lane>
inline void Step(Lane& a, Lane b, Lane c, Lane d, const Lane* w) {
  constexpr int kRound = kStep / 16;
  constexpr int kAt = kStep % 16;
  constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  constexpr int kWord = kRound == 0   ? kAt
                        : kRound == 1 ? (5 * kAt + 1) % 16
                        : kRound == 2 ? (3 * kAt + 5) % 16
                                      : (7 * kAt) % 16;
  Lane mix;
  if constexpr (kRound == 0) {
    mix = MixF(b, c, d);
  } else if constexpr (kRound == 1) {
    mix = MixG(b, c, d);
  } else if constexpr (kRound == 2) {
    mix = MixH(b, c, d);
  } else {
    mix = MixI(b, c, d);
  }
  a = b + RotateLeft<kShifts[kRound][kAt % 4]>(mix + (a + (w[kWord] + kSines[kStep])));
}

// Steps 4 kQuarter to 4 kQuarter + 3 of a block whose words are `w`: each writes over the oldest
// of the four values.
template <int kQuarter, class Lane>
inline void FourSteps(Lane& a, Lane& b, Lane& c, Lane& d, const Lane* w) {
  Step<4 * kQuarter>(a, b, c, d, w);
  Step<4 * kQuarter + 1>(d, a, b, c, w);
  Step<4 * kQuarter + 2>(c, d, a, b, w);
  Step<4 * kQuarter + 3>(b, c, d, a, w);
}

template <class Lane, int... kQuarters>
inline void AllSteps(Lane& a, Lane& b, Lane& c, Lane& d, const Lane* w,
                     std::integer_sequence<int, kQuarters...>) {
  (FourSteps<kQuarters>(a, b, c, d, w), ...);
}

// Advances the digest (a, b, c, d) by one 64-byte block whose sixteen words are `w`.
template <class Lane>
inline void CompressBlock(Lane& a0, Lane& b0, Lane& c0, Lane& d0, const Lane* w) {
  Lane a = a0, b = b0, c = c0, d = d0;
  AllSteps(a, b, c, d, w, std::make_integer_sequence<int, 16>());
  a0 += a;
  b0 += b;
  c0 += c;
  d0 += d;
}

// Swaps the kHalf-wide blocks off the diagonal of the pair of rows (x, y): element j of x with
// element j - kHalf of y where j has the bit kHalf.
template <class Lane, size_t kLanes, size_t kHalf, size_t... kColumns>
inline void SwapBlocks(Lane& x, Lane& y, std::index_sequence<kColumns...>) {
  // The indices count the elements of x, then those of y.
  const Lane first =
      __builtin_shufflevector(x, y, ((kColumns & kHalf) ? kLanes + kColumns - kHalf : kColumns)...);
  const Lane second =
      __builtin_shufflevector(x, y, ((kColumns & kHalf) ? kLanes + kColumns : kColumns + kHalf)...);
  x = first;
  y = second;
}

// Transposes the kLanes x kLanes words of `rows`: by swapping the blocks off the diagonal in each
// pair of rows kHalf apart, half the width first, then each quarter, down to single words.
template <class Lane, size_t kLanes, size_t kHalf = kLanes / 2>
inline void Transpose(Lane* rows) {
  if constexpr (kHalf >= 1) {
    for (size_t i = 0; i < kLanes; ++i) {
      if ((i & kHalf) == 0) {
        SwapBlocks<Lane, kLanes, kHalf>(rows[i], rows[i + kHalf],
                                        std::make_index_sequence<kLanes>());
      }
    }
    Transpose<Lane, kLanes, kHalf / 2>(rows);
  }
}

// The sixteen words of block `k` of each lane, lane by lane: w[j] holds word j of every lane.
template <class Lane, size_t kLanes>
inline void LoadWords(const uint8_t* const* at, Lane* w) {
  if constexpr (kLanes == 1) {
    std::memcpy(w, at[0], 64);
  } else {
    // Each lane's block is 16 / kLanes vectors; each group of them, one from every lane, is a
    // square to transpose.
    for (size_t group = 0; group < 16 / kLanes; ++group) {
      Lane* rows = w + group * kLanes;
      for (size_t l = 0; l < kLanes; ++l) {
        std::memcpy(&rows[l], at[l] + group * sizeof(Lane), sizeof(Lane));
      }
      Transpose<Lane, kLanes>(rows);
    }
  }
}

// Advances each of the `kLanes` digests held side by side in `state` (a, b, c, d, each a row of
// which the first kLanes words are used) by `blocks` blocks: those of lane l start at data[l],
// stride[l] bytes apart (64, or 0 for a lane that takes one block over and over, its digest to
// be thrown away). x86 is little-endian, as MD5's words are.
template <class Lane, size_t kLanes>
inline void CompressLanes(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                          size_t blocks) {
  Lane a, b, c, d;
  std::memcpy(&a, state[0], sizeof a);
  std::memcpy(&b, state[1], sizeof b);
  std::memcpy(&c, state[2], sizeof c);
  std::memcpy(&d, state[3], sizeof d);
  const uint8_t* at[kLanes];
  for (size_t l = 0; l < kLanes; ++l) at[l] = data[l];
  for (size_t k = 0; k < blocks; ++k) {
    Lane w[16];
    LoadWords<Lane, kLanes>(at, w);
    for (size_t l = 0; l < kLanes; ++l) at[l] += stride[l];
    CompressBlock(a, b, c, d, w);
  }
  std::memcpy(state[0], &a, sizeof a);
  std::memcpy(state[1], &b, sizeof b);
  std::memcpy(state[2], &c, sizeof c);
  std::memcpy(state[3], &d, sizeof d);
}

}  // namespace
}  // namespace orvalis::filelist
