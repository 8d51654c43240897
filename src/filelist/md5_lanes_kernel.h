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

namespace orvalis::filelist {
namespace {

// The sine table and the shifts of the four rounds.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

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

// One step: `a` becomes b + ((a + mix + word + sine) <<< shift). `a`, the word and the sine are
// summed while the step before still runs; only the mix waits for its `b`.
#define ORVALIS_MD5_STEP(Mix, a, b, c, d, word, step, shift) \
  a = b + RotateLeft<shift>(Mix(b, c, d) + (a + (word + kSines[step])))

// Advances the digest (a, b, c, d) by one 64-byte block whose sixteen words are `w`.
template <class Lane>
inline void CompressBlock(Lane& a0, Lane& b0, Lane& c0, Lane& d0, const Lane* w) {
  Lane a = a0, b = b0, c = c0, d = d0;
  ORVALIS_MD5_STEP(MixF, a, b, c, d, w[0], 0, 7);
  ORVALIS_MD5_STEP(MixF, d, a, b, c, w[1], 1, 12);
  ORVALIS_MD5_STEP(MixF, c, d, a, b, w[2], 2, 17);
  ORVALIS_MD5_STEP(MixF, b, c, d, a, w[3], 3, 22);
  ORVALIS_MD5_STEP(MixF, a, b, c, d, w[4], 4, 7);
  ORVALIS_MD5_STEP(MixF, d, a, b, c, w[5], 5, 12);
  ORVALIS_MD5_STEP(MixF, c, d, a, b, w[6], 6, 17);
  ORVALIS_MD5_STEP(MixF, b, c, d, a, w[7], 7, 22);
  ORVALIS_MD5_STEP(MixF, a, b, c, d, w[8], 8, 7);
  ORVALIS_MD5_STEP(MixF, d, a, b, c, w[9], 9, 12);
  ORVALIS_MD5_STEP(MixF, c, d, a, b, w[10], 10, 17);
  ORVALIS_MD5_STEP(MixF, b, c, d, a, w[11], 11, 22);
  ORVALIS_MD5_STEP(MixF, a, b, c, d, w[12], 12, 7);
  ORVALIS_MD5_STEP(MixF, d, a, b, c, w[13], 13, 12);
  ORVALIS_MD5_STEP(MixF, c, d, a, b, w[14], 14, 17);
  ORVALIS_MD5_STEP(MixF, b, c, d, a, w[15], 15, 22);

  ORVALIS_MD5_STEP(MixG, a, b, c, d, w[1], 16, 5);
  ORVALIS_MD5_STEP(MixG, d, a, b, c, w[6], 17, 9);
  ORVALIS_MD5_STEP(MixG, c, d, a, b, w[11], 18, 14);
  ORVALIS_MD5_STEP(MixG, b, c, d, a, w[0], 19, 20);
  ORVALIS_MD5_STEP(MixG, a, b, c, d, w[5], 20, 5);
  ORVALIS_MD5_STEP(MixG, d, a, b, c, w[10], 21, 9);
  ORVALIS_MD5_STEP(MixG, c, d, a, b, w[15], 22, 14);
  ORVALIS_MD5_STEP(MixG, b, c, d, a, w[4], 23, 20);
  ORVALIS_MD5_STEP(MixG, a, b, c, d, w[9], 24, 5);
  ORVALIS_MD5_STEP(MixG, d, a, b, c, w[14], 25, 9);
  ORVALIS_MD5_STEP(MixG, c, d, a, b, w[3], 26, 14);
  ORVALIS_MD5_STEP(MixG, b, c, d, a, w[8], 27, 20);
  ORVALIS_MD5_STEP(MixG, a, b, c, d, w[13], 28, 5);
  ORVALIS_MD5_STEP(MixG, d, a, b, c, w[2], 29, 9);
  ORVALIS_MD5_STEP(MixG, c, d, a, b, w[7], 30, 14);
  ORVALIS_MD5_STEP(MixG, b, c, d, a, w[12], 31, 20);

  ORVALIS_MD5_STEP(MixH, a, b, c, d, w[5], 32, 4);
  ORVALIS_MD5_STEP(MixH, d, a, b, c, w[8], 33, 11);
  ORVALIS_MD5_STEP(MixH, c, d, a, b, w[11], 34, 16);
  ORVALIS_MD5_STEP(MixH, b, c, d, a, w[14], 35, 23);
  ORVALIS_MD5_STEP(MixH, a, b, c, d, w[1], 36, 4);
  ORVALIS_MD5_STEP(MixH, d, a, b, c, w[4], 37, 11);
  ORVALIS_MD5_STEP(MixH, c, d, a, b, w[7], 38, 16);
  ORVALIS_MD5_STEP(MixH, b, c, d, a, w[10], 39, 23);
  ORVALIS_MD5_STEP(MixH, a, b, c, d, w[13], 40, 4);
  ORVALIS_MD5_STEP(MixH, d, a, b, c, w[0], 41, 11);
  ORVALIS_MD5_STEP(MixH, c, d, a, b, w[3], 42, 16);
  ORVALIS_MD5_STEP(MixH, b, c, d, a, w[6], 43, 23);
  ORVALIS_MD5_STEP(MixH, a, b, c, d, w[9], 44, 4);
  ORVALIS_MD5_STEP(MixH, d, a, b, c, w[12], 45, 11);
  ORVALIS_MD5_STEP(MixH, c, d, a, b, w[15], 46, 16);
  ORVALIS_MD5_STEP(MixH, b, c, d, a, w[2], 47, 23);

  ORVALIS_MD5_STEP(MixI, a, b, c, d, w[0], 48, 6);
  ORVALIS_MD5_STEP(MixI, d, a, b, c, w[7], 49, 10);
  ORVALIS_MD5_STEP(MixI, c, d, a, b, w[14], 50, 15);
  ORVALIS_MD5_STEP(MixI, b, c, d, a, w[5], 51, 21);
  ORVALIS_MD5_STEP(MixI, a, b, c, d, w[12], 52, 6);
  ORVALIS_MD5_STEP(MixI, d, a, b, c, w[3], 53, 10);
  ORVALIS_MD5_STEP(MixI, c, d, a, b, w[10], 54, 15);
  ORVALIS_MD5_STEP(MixI, b, c, d, a, w[1], 55, 21);
  ORVALIS_MD5_STEP(MixI, a, b, c, d, w[8], 56, 6);
  ORVALIS_MD5_STEP(MixI, d, a, b, c, w[15], 57, 10);
  ORVALIS_MD5_STEP(MixI, c, d, a, b, w[6], 58, 15);
  ORVALIS_MD5_STEP(MixI, b, c, d, a, w[13], 59, 21);
  ORVALIS_MD5_STEP(MixI, a, b, c, d, w[4], 60, 6);
  ORVALIS_MD5_STEP(MixI, d, a, b, c, w[11], 61, 10);
  ORVALIS_MD5_STEP(MixI, c, d, a, b, w[2], 62, 15);
  ORVALIS_MD5_STEP(MixI, b, c, d, a, w[9], 63, 21);
  a0 += a;
  b0 += b;
  c0 += c;
  d0 += d;
}

#undef ORVALIS_MD5_STEP

// The permutation that swaps, in each pair of rows (x, y) that are `kHalf` apart, the kHalf-wide
// blocks off the diagonal: element j of the first row (kFirst) or the second, as an index into
// the elements of x followed by those of y.
template <class Lane, size_t kLanes, size_t kHalf, bool kFirst, size_t... kColumns>
constexpr Lane SwapMask(std::index_sequence<kColumns...>) {
  if constexpr (kFirst) {
    return Lane{
        static_cast<uint32_t>((kColumns & kHalf) ? kLanes + kColumns - kHalf : kColumns)...};
  } else {
    return Lane{
        static_cast<uint32_t>((kColumns & kHalf) ? kLanes + kColumns : kColumns + kHalf)...};
  }
}

// Transposes the kLanes x kLanes words of `rows`: by swapping the blocks off the diagonal, half
// the width first, then each quarter, down to single words.
template <class Lane, size_t kLanes, size_t kHalf = kLanes / 2>
inline void Transpose(Lane* rows) {
  if constexpr (kHalf >= 1) {
    constexpr Lane kFirstMask =
        SwapMask<Lane, kLanes, kHalf, true>(std::make_index_sequence<kLanes>());
    constexpr Lane kSecondMask =
        SwapMask<Lane, kLanes, kHalf, false>(std::make_index_sequence<kLanes>());
    for (size_t i = 0; i < kLanes; ++i) {
      if (i & kHalf) continue;
      const Lane x = rows[i];
      const Lane y = rows[i + kHalf];
      rows[i] = __builtin_shuffle(x, y, kFirstMask);
      rows[i + kHalf] = __builtin_shuffle(x, y, kSecondMask);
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
