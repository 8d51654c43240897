#include "filelist/paired_digests.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "filelist/md5_lanes_kernel.h"

namespace orvalis::filelist {
namespace {

constexpr uint32_t kSha256Start[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// The cube roots of the first 64 primes.
alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The SHA instructions hold the state as (a, b, e, f) and (c, d, g, h).
struct ShaState {
  __m128i abef;
  __m128i cdgh;
};

__attribute__((target("sha,sse4.1"))) inline ShaState LoadShaState(const uint32_t state[8]) {
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  return {_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xf0)};
}

__attribute__((target("sha,sse4.1"))) inline void StoreShaState(const ShaState& sha,
                                                                uint32_t state[8]) {
  const __m128i feba = _mm_shuffle_epi32(sha.abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(sha.cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// The SHA-256's rounds 4g .. 4g+3 over the block at `data`, whose message schedule so far is in
// `schedule`.
template <int kGroup>
__attribute__((target("sha,sse4.1"))) inline void ShaRounds(ShaState& sha, __m128i* schedule,
                                                            const uint8_t* data) {
  if constexpr (kGroup < 4) {
    // The block's words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    schedule[kGroup] = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * kGroup)), byteSwap);
  } else {
    // Words 4g .. 4g+3 from the sixteen before them.
    const __m128i sum =
        _mm_add_epi32(_mm_sha256msg1_epu32(schedule[kGroup - 4], schedule[kGroup - 3]),
                      _mm_alignr_epi8(schedule[kGroup - 1], schedule[kGroup - 2], 4));
    schedule[kGroup] = _mm_sha256msg2_epu32(sum, schedule[kGroup - 1]);
  }
  __m128i message =
      _mm_add_epi32(schedule[kGroup],
                    _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * kGroup)));
  sha.cdgh = _mm_sha256rnds2_epu32(sha.cdgh, sha.abef, message);
  message = _mm_shuffle_epi32(message, 0x0e);
  sha.abef = _mm_sha256rnds2_epu32(sha.abef, sha.cdgh, message);
}

// One block of each: the MD5's steps and the SHA-256's rounds, which share nothing, four of one
// beside four of the other, so that the processor has both at hand to run side by side. Either
// may be left out.
template <bool kMd5, bool kSha256, int... kGroups>
__attribute__((target("sha,sse4.1"))) inline void Blocks(uint32_t md5[4], ShaState& sha,
                                                         const uint8_t* data,
                                                         std::integer_sequence<int, kGroups...>) {
  uint32_t words[16];
  std::memcpy(words, data, 64);
  uint32_t a = md5[0], b = md5[1], c = md5[2], d = md5[3];
  const ShaState before = sha;
  __m128i schedule[16];
  (
      [&] {
        if constexpr (kMd5) FourSteps<kGroups>(a, b, c, d, words);
        if constexpr (kSha256) ShaRounds<kGroups>(sha, schedule, data);
      }(),
      ...);
  if constexpr (kMd5) {
    md5[0] += a;
    md5[1] += b;
    md5[2] += c;
    md5[3] += d;
  }
  if constexpr (kSha256) {
    sha.abef = _mm_add_epi32(sha.abef, before.abef);
    sha.cdgh = _mm_add_epi32(sha.cdgh, before.cdgh);
  }
}

inline void Md5Block(uint32_t md5[4], const uint8_t* data) {
  uint32_t words[16];
  std::memcpy(words, data, 64);
  CompressBlock(md5[0], md5[1], md5[2], md5[3], words);
}

// Advances both digests by `blocks` blocks at `data`.
__attribute__((target("sha,sse4.1"))) void CompressBoth(uint32_t md5[4], uint32_t sha256[8],
                                                        const uint8_t* data, size_t blocks) {
  ShaState sha = LoadShaState(sha256);
  for (size_t k = 0; k < blocks; ++k, data += 64) {
    Blocks<true, true>(md5, sha, data, std::make_integer_sequence<int, 16>());
  }
  StoreShaState(sha, sha256);
}

__attribute__((target("sha,sse4.1"))) void CompressSha256(uint32_t sha256[8], const uint8_t* data,
                                                          size_t blocks) {
  ShaState sha = LoadShaState(sha256);
  for (size_t k = 0; k < blocks; ++k) {
    Blocks<false, true>(nullptr, sha, data + 64 * k, std::make_integer_sequence<int, 16>());
  }
  StoreShaState(sha, sha256);
}

}  // namespace

bool PairedDigests::Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    // GCC 12 cannot ask for the SHA extensions by name: they are bit 29 of EBX in leaf 7.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 29)) != 0 && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}

PairedDigests::PairedDigests() { Restart(); }

void PairedDigests::Restart() {
  std::memcpy(md5_, kMd5Start, sizeof md5_);
  std::memcpy(sha256_, kSha256Start, sizeof sha256_);
  length_ = 0;
}

void PairedDigests::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t held = length_ % 64;
  length_ += size;
  if (held > 0) {
    const size_t take = std::min(size, 64 - held);
    std::memcpy(partial_ + held, bytes, take);
    bytes += take;
    size -= take;
    held += take;
    if (held < 64) return;
    CompressBoth(md5_, sha256_, partial_, 1);
  }
  CompressBoth(md5_, sha256_, bytes, size / 64);
  std::memcpy(partial_, bytes + size / 64 * 64, size % 64);
}

void PairedDigests::Finish(Md5Digest& md5, signing::Sha256Digest& sha256) {
  // Both pad alike, but for the length in the last eight bytes: little-endian for the MD5,
  // big-endian for the SHA-256.
  uint8_t last[128];
  const size_t blocks = PaddedEnd(partial_, length_ % 64, length_, last);
  for (size_t k = 0; k < blocks; ++k) Md5Block(md5_, last + 64 * k);
  uint8_t* const lengthAt = last + 64 * blocks - 8;
  for (size_t k = 0; k < 8; ++k) lengthAt[k] = static_cast<uint8_t>(length_ * 8 >> (56 - 8 * k));
  CompressSha256(sha256_, last, blocks);

  md5 = Md5DigestBytes(md5_[0], md5_[1], md5_[2], md5_[3]);
  for (size_t k = 0; k < 32; ++k) {
    sha256[k] = static_cast<uint8_t>(sha256_[k / 4] >> (24 - 8 * (k % 4)));
  }
  Restart();
}

}  // namespace orvalis::filelist
