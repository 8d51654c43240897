#include "update/digest_lanes.h"

#include <algorithm>
#include <cstring>

namespace orvalis::update {
namespace {

// Each lane reads this much at a time: sixteen lanes and their files' pages stay within a
// processor's own cache.
constexpr size_t kRead = 16384;
constexpr size_t kBlock = filelist::Md5Lanes::kBlock;
// A read goes after what is left of the last one, less than a block.
constexpr size_t kBuffer = kRead + kBlock;

}  // namespace

struct DigestLanes::Lane {
  bool busy = false;
  uint32_t index = 0;
  const File* entry = nullptr;
  platform::FileHandle file;
  std::unique_ptr<signing::Sha256> sha256;  // made for the first entry that gives one
  uint8_t* buffer = nullptr;
  size_t start = 0;  // the bytes read and not yet hashed: `held` of them from buffer + start
  size_t held = 0;
};

DigestLanes::DigestLanes() : lanes_(md5_.Lanes()) {}

DigestLanes::~DigestLanes() = default;

void DigestLanes::Add(uint32_t index, platform::FileHandle file, const File& entry) {
  if (buffers_ == nullptr) {
    buffers_ = std::make_unique<uint8_t[]>(kBuffer * lanes_.size());
    for (size_t k = 0; k < lanes_.size(); ++k) lanes_[k].buffer = buffers_.get() + k * kBuffer;
  }
  const auto free =
      std::find_if(lanes_.begin(), lanes_.end(), [](const Lane& l) { return !l.busy; });
  Lane& lane = *free;
  lane.busy = true;
  lane.index = index;
  lane.entry = &entry;
  lane.file = std::move(file);
  lane.start = lane.held = 0;
  if (entry.sha256) {
    if (lane.sha256 == nullptr) lane.sha256 = std::make_unique<signing::Sha256>();
    lane.sha256->Restart();
  }
  md5_.Start(static_cast<size_t>(free - lanes_.begin()));
  ++busy_;
}

void DigestLanes::Finish(size_t k, std::vector<Finished>& done) {
  Lane& lane = lanes_[k];
  const Md5Digest md5 = md5_.Finish(k, lane.buffer + lane.start, lane.held);
  bool matches = md5 == lane.entry->hash;
  if (lane.entry->sha256) matches = lane.sha256->Finish() == *lane.entry->sha256 && matches;
  lane.file.Close();
  lane.busy = false;
  --busy_;
  done.push_back({lane.index, matches});
}

void DigestLanes::Fill(std::vector<Finished>& done) {
  for (size_t k = 0; k < lanes_.size(); ++k) {
    Lane& lane = lanes_[k];
    while (lane.busy && lane.held < kBlock) {
      std::memmove(lane.buffer, lane.buffer + lane.start, lane.held);
      lane.start = 0;
      const int64_t n = lane.file.Read(lane.buffer + lane.held, kRead);
      if (n <= 0) {
        Finish(k, done);
        break;
      }
      if (lane.entry->sha256) lane.sha256->Update(lane.buffer + lane.held, static_cast<size_t>(n));
      lane.held += static_cast<size_t>(n);
    }
  }
}

void DigestLanes::Step(std::vector<Finished>& done) {
  const size_t before = done.size();
  Fill(done);
  while (done.size() == before && busy_ > 0) {
    // Every busy lane now holds a block at least: all take as many as the shortest holds.
    size_t blocks = SIZE_MAX;
    for (const Lane& lane : lanes_) {
      if (lane.busy) blocks = std::min(blocks, lane.held / kBlock);
    }
    if (busy_ == 1) {
      // A file left alone goes faster by the plain steps than in a lane.
      const auto k = static_cast<size_t>(
          std::find_if(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.busy; }) -
          lanes_.begin());
      md5_.TakeAlone(k, lanes_[k].buffer + lanes_[k].start, blocks);
    } else {
      const uint8_t* data[filelist::Md5Lanes::kMostLanes] = {};
      for (size_t k = 0; k < lanes_.size(); ++k) {
        if (lanes_[k].busy) data[k] = lanes_[k].buffer + lanes_[k].start;
      }
      md5_.Take(data, blocks);
    }
    for (Lane& lane : lanes_) {
      if (!lane.busy) continue;
      lane.start += blocks * kBlock;
      lane.held -= blocks * kBlock;
    }
    Fill(done);
  }
}

}  // namespace orvalis::update
