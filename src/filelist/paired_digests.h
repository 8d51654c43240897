#pragma once
// A file's MD5 and SHA-256 (a signed list names both) taken block by block together. Each digest
// is one long chain of steps that wait for one another, and the two use different parts of the
// processor (the MD5 its integer units, the SHA-256 the SHA instructions): run interleaved, the
// pair costs little more than the MD5 alone, where one after the other they cost the sum.

#include <cstddef>
#include <cstdint>

#include "filelist/file_record.h"

namespace orvalis::filelist {

class PairedDigests {
 public:
  // Whether the processor has the SHA instructions; without them nothing here may be used.
  static bool Available();

  PairedDigests();

  void Update(const void* data, size_t size);
  // Both digests of everything taken; then ready for a new file.
  void Finish(Md5Digest& md5, signing::Sha256Digest& sha256);

 private:
  void Restart();

  uint32_t md5_[4];
  uint32_t sha256_[8];
  uint64_t length_ = 0;  // bytes taken
  uint8_t partial_[64];  // the bytes of a block begun, length_ % 64 of them
};

}  // namespace orvalis::filelist
