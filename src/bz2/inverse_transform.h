#pragma once
// The inverse Burrows-Wheeler transform of one block, walked along several stretches of the
// text at once.
//
// Each row of the sorted block links to the row whose byte follows it in the text, and the
// text is the walk along those links from the origin's row. A walk is a chain of dependent
// loads from an array larger than the cache, so it runs at the cache's latency; one walk
// alone leaves the processor idle most of the time. So the walk begins again at every row
// whose number is a multiple of kStartSpacing: the links into those rows are marked, each walk
// from such a row (a stretch) ends where it enters the next marked row, and kLanes stretches
// are walked side by side, each lane writing its bytes into a room of its own. The stretches
// are then copied in the order the text meets them, from the origin's on.

#include <array>
#include <cstdint>
#include <vector>

#include "bz2/scratch.h"

namespace orvalis::bz2 {

class InverseTransform {
 public:
  // `text` holds the block's last column of `length` bytes (at most kMostRows), whose byte
  // counts are `counts`; on return it holds the text from row `origin` (less than `length`).
  // A damaged block whose rows form several cycles gives what the walk from the origin meets,
  // round its cycle again and again, as libbz2 gives it before the block's CRC fails.
  void Invert(uint8_t* text, uint32_t length, const std::array<uint32_t, 256>& counts,
              uint32_t origin);

  static constexpr uint32_t kMostRows = 900000;

 private:
  struct Stretch {
    uint32_t from = 0;  // where its bytes begin in its lane's room
    uint32_t size = 0;  // how many there are
    uint32_t next = 0;  // the stretch that follows it in the text
    uint32_t lane = 0;
  };

  // Links every row to the next, marking the links into a row where a stretch begins.
  void Link(const uint8_t* column, uint32_t length, const std::array<uint32_t, 256>& counts,
            uint32_t origin);
  // Walks every stretch into the lanes' rooms and stretches_.
  void WalkStretches(uint32_t length, uint32_t origin);
  // Copies the stretches from the origin's on; false when they end before the text does.
  bool Gather(uint8_t* text, uint32_t length, uint32_t origin) const;
  // The damaged block's text, one step at a time.
  void WalkCycle(uint8_t* text, uint32_t length, uint32_t origin) const;

  Scratch<uint32_t> links_;
  Scratch<uint8_t> rooms_;
  std::vector<Stretch> stretches_;
};

}  // namespace orvalis::bz2
