#pragma once
// Several MD5 digests taken side by side, one in each lane of the processor's vector registers.
// One digest goes a block after the other, each step waiting for the one before, so a processor
// hashing one file keeps most of its units idle; the same steps applied to the blocks of sixteen
// files at once cost little more than for one (the published multi-buffer technique).

#include <array>
#include <cstddef>
#include <cstdint>

#include "filelist/file_record.h"

namespace orvalis::filelist {

// The widths the lanes come in: 16 lanes where the processor has AVX-512, 8 with AVX2, 4 with
// SSE2 (every x86-64 processor), and 1 (the plain steps, for a digest left alone).
enum class Md5LaneWidth { kOne = 1, kFour = 4, kEight = 8, kSixteen = 16 };

class Md5Lanes {
 public:
  static constexpr size_t kMostLanes = 16;
  static constexpr size_t kBlock = 64;

  // The widest the processor runs.
  Md5Lanes();
  // A given width, which the processor must run (the tests take each in turn).
  explicit Md5Lanes(Md5LaneWidth width);

  // The widest width the processor runs.
  static Md5LaneWidth Widest();
  // Whether the processor runs `width`.
  static bool Runs(Md5LaneWidth width);

  size_t Lanes() const { return lanes_; }

  // Starts a new digest in `lane`.
  void Start(size_t lane);
  // Takes `blocks` blocks of 64 bytes into every lane whose data[lane] is not null, from
  // there; the others are left as they were. Every pointer of data[0 .. Lanes()) is read.
  void Take(const uint8_t* const* data, size_t blocks);
  // Takes `blocks` blocks at `data` into `lane` alone, by the plain steps.
  void TakeAlone(size_t lane, const uint8_t* data, size_t blocks);
  // The digest of everything `lane` took and then the `size` bytes at `tail` (fewer than 64).
  Md5Digest Finish(size_t lane, const uint8_t* tail, size_t size);

 private:
  // The kernel of the width (md5_lane_kernels.h).
  using Kernel = void (*)(uint32_t (*state)[kMostLanes], const uint8_t* const* data,
                          const size_t* stride, size_t blocks);

  size_t lanes_;
  Kernel compress_ = nullptr;
  alignas(64) uint32_t state_[4][kMostLanes]{};
  std::array<uint64_t, kMostLanes> length_{};  // bytes taken, by lane
};

}  // namespace orvalis::filelist
