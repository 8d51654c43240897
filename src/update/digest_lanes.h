#pragma once
// Files checked side by side: each open file has a lane of the MD5 lanes and a buffer of its
// own, and every step hashes the next blocks of all of them together. A signed list's SHA-256
// is taken from the same reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "filelist/md5_lanes.h"
#include "platform/files.h"
#include "signing/sha256.h"
#include "update/list_names.h"

namespace orvalis::update {

class DigestLanes {
 public:
  // A file whose digests are taken: whether they are the entry's.
  struct Finished {
    uint32_t index = 0;  // as given to Add
    bool matches = false;
  };

  DigestLanes();
  ~DigestLanes();
  DigestLanes(const DigestLanes&) = delete;
  DigestLanes& operator=(const DigestLanes&) = delete;

  size_t Lanes() const { return md5_.Lanes(); }
  bool Full() const { return busy_ == md5_.Lanes(); }
  bool Empty() const { return busy_ == 0; }

  // Takes `file`, open for reading from its start, into a free lane, to be judged against
  // `entry` (which outlives it) and named by `index` when it is finished. Only when not Full().
  void Add(uint32_t index, platform::FileHandle file, const File& entry);
  // Reads and hashes until at least one file is finished, and appends those to `done`. A failed
  // read ends a file like its end. Only when not Empty().
  void Step(std::vector<Finished>& done);

 private:
  struct Lane;

  // Reads into each busy lane that holds less than a block, until it holds one or its file
  // ends; finishes those that end.
  void Fill(std::vector<Finished>& done);
  void Finish(size_t lane, std::vector<Finished>& done);

  filelist::Md5Lanes md5_;
  std::vector<Lane> lanes_;
  std::unique_ptr<uint8_t[]> buffers_;  // each lane's, one after the other
  size_t busy_ = 0;
};

}  // namespace orvalis::update
