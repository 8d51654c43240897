#pragma once
// The compression of several MD5 digests side by side, one function for each width, each built
// for the instructions it needs (md5_lanes.cpp asks the processor which it may call). Each
// advances the digests of lanes 0 .. width-1 of `state` (a, b, c, d: rows of 16 words) by
// `blocks` blocks, those of lane l from data[l] on, stride[l] bytes apart.

#include <cstddef>
#include <cstdint>

namespace orvalis::filelist {

void CompressLanesOfSixteen(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                            size_t blocks);  // AVX-512
void CompressLanesOfEight(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                          size_t blocks);  // AVX2
void CompressLanesOfFour(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                         size_t blocks);  // SSE2
void CompressLaneOfOne(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                       size_t blocks);

}  // namespace orvalis::filelist
