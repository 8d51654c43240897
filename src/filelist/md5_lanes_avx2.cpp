// The eight-lane kernel, built with AVX2.

#include "filelist/md5_lane_kernels.h"
#include "filelist/md5_lanes_kernel.h"

namespace orvalis::filelist {

void CompressLanesOfEight(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                          size_t blocks) {
  using Eight = uint32_t __attribute__((vector_size(32)));
  CompressLanes<Eight, 8>(state, data, stride, blocks);
}

}  // namespace orvalis::filelist
