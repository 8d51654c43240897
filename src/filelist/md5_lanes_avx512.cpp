// The sixteen-lane kernel, built with AVX-512: one instruction for each round's mixing function
// (a three-input logic table) and one for each rotation.

#include <immintrin.h>

#include "filelist/md5_lane_kernels.h"
#include "filelist/md5_lanes_kernel.h"

namespace orvalis::filelist {
namespace {

using Sixteen = uint32_t __attribute__((vector_size(64)));

// A mixing function by its truth table over (d, c, b) = (0xf0, 0xcc, 0xaa). The instruction
// writes over its first operand: `d`, long ready, is the one copied for it, not `b`.
template <int kTable>
Sixteen Mix(Sixteen b, Sixteen c, Sixteen d) {
  return reinterpret_cast<Sixteen>(_mm512_ternarylogic_epi32(reinterpret_cast<__m512i>(d),
                                                             reinterpret_cast<__m512i>(c),
                                                             reinterpret_cast<__m512i>(b), kTable));
}

template <>
inline Sixteen MixF(Sixteen b, Sixteen c, Sixteen d) {
  return Mix<0xd8>(b, c, d);  // d ^ (b & (c ^ d))
}
template <>
inline Sixteen MixG(Sixteen b, Sixteen c, Sixteen d) {
  return Mix<0xac>(b, c, d);  // (b & d) | (c & ~d)
}
template <>
inline Sixteen MixH(Sixteen b, Sixteen c, Sixteen d) {
  return Mix<0x96>(b, c, d);  // b ^ c ^ d
}
template <>
inline Sixteen MixI(Sixteen b, Sixteen c, Sixteen d) {
  return Mix<0x63>(b, c, d);  // c ^ (b | ~d)
}

}  // namespace

void CompressLanesOfSixteen(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                            size_t blocks) {
  CompressLanes<Sixteen, 16>(state, data, stride, blocks);
}

}  // namespace orvalis::filelist
