/*
 * Keeps the running MD5 states of several independent digests as columns of one four-row table and
 * advances them together through a kernel picked at construction. Whole 64-byte blocks go in
 * through Take or TakeAlone, which also count the bytes of each lane; Finish needs that count for
 * the padding, then restarts the lane. A lane can thus begin its next message while its neighbours
 * are midway through theirs.
 */
#include "filelist/md5_lanes.h"

#include <cstring>
#include <stdexcept>

#include "filelist/md5_lane_kernels.h"
#include "filelist/md5_lanes_kernel.h"

namespace orvalis::filelist {

// Every x86-64 processor has SSE2, so these two are built with the tree's own flags.
void CompressLanesOfFour(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                         size_t blocks) {
  using Four = uint32_t __attribute__((vector_size(16)));
  CompressLanes<Four, 4>(state, data, stride, blocks);
}

void CompressLaneOfOne(uint32_t (*state)[16], const uint8_t* const* data, const size_t* stride,
                       size_t blocks) {
  CompressLanes<uint32_t, 1>(state, data, stride, blocks);
}

namespace {

// What a lane without data takes, over and over: its digest is put back afterwards.
constexpr uint8_t kIdleBlock[Md5Lanes::kBlock] = {};

}  // namespace

Md5LaneWidth Md5Lanes::Widest() {
  static const Md5LaneWidth widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Md5LaneWidth::kSixteen;
    if (__builtin_cpu_supports("avx2")) return Md5LaneWidth::kEight;
    return Md5LaneWidth::kFour;
  }();
  return widest;
}

// The enumerators are lane counts in rising order, so a processor whose widest is 8 passes 1, 4
// and 8 and refuses 16.
bool Md5Lanes::Runs(Md5LaneWidth width) { return width <= Widest(); }

Md5Lanes::Md5Lanes() : Md5Lanes(Widest()) {}

Md5Lanes::Md5Lanes(Md5LaneWidth width) : lanes_(static_cast<size_t>(width)) {
  if (!Runs(width)) throw std::invalid_argument("the processor has no MD5 lanes of that width");
  switch (width) {
    case Md5LaneWidth::kSixteen:
      compress_ = CompressLanesOfSixteen;
      break;
    case Md5LaneWidth::kEight:
      compress_ = CompressLanesOfEight;
      break;
    case Md5LaneWidth::kFour:
      compress_ = CompressLanesOfFour;
      break;
    case Md5LaneWidth::kOne:
      compress_ = CompressLaneOfOne;
      break;
  }
  for (size_t lane = 0; lane < lanes_; ++lane) Start(lane);
}

void Md5Lanes::Start(size_t lane) {
  for (size_t row = 0; row < 4; ++row) state_[row][lane] = kMd5Start[row];
  length_[lane] = 0;
}

void Md5Lanes::Take(const uint8_t* const* data, size_t blocks) {
  if (blocks == 0) return;
  uint32_t kept[4][kMostLanes];
  // The kernel advances idle lanes too, so their state must be copied before it runs.
  std::memcpy(kept, state_, sizeof kept);
  const uint8_t* from[kMostLanes];
  size_t stride[kMostLanes];
  for (size_t lane = 0; lane < lanes_; ++lane) {
    from[lane] = data[lane] != nullptr ? data[lane] : kIdleBlock;
    // A stride of 0 keeps an idle lane on the same 64 bytes, however many blocks the others take.
    stride[lane] = data[lane] != nullptr ? kBlock : 0;
  }
  compress_(state_, from, stride, blocks);
  for (size_t lane = 0; lane < lanes_; ++lane) {
    if (data[lane] != nullptr) {
      length_[lane] += blocks * kBlock;
    } else {
      for (size_t row = 0; row < 4; ++row) state_[row][lane] = kept[row][lane];
    }
  }
}

void Md5Lanes::TakeAlone(size_t lane, const uint8_t* data, size_t blocks) {
  uint32_t alone[4][kMostLanes];
  // The one-lane kernel works on column 0 only, so the lane's words move there and back.
  for (size_t row = 0; row < 4; ++row) alone[row][0] = state_[row][lane];
  const size_t stride = kBlock;
  CompressLaneOfOne(alone, &data, &stride, blocks);
  for (size_t row = 0; row < 4; ++row) state_[row][lane] = alone[row][0];
  length_[lane] += blocks * kBlock;
}

Md5Digest Md5Lanes::Finish(size_t lane, const uint8_t* tail, size_t size) {
  uint8_t last[2 * kBlock];
  // The length is summed before TakeAlone adds the padding blocks to length_. For 130 bytes, 128
  // are counted and 2 are in the tail: one block, with a length of 1040 bits.
  TakeAlone(lane, last, PaddedEnd(tail, size, length_[lane] + size, last));
  const Md5Digest digest =
      Md5DigestBytes(state_[0][lane], state_[1][lane], state_[2][lane], state_[3][lane]);
  Start(lane);
  return digest;
}

}  // namespace orvalis::filelist
