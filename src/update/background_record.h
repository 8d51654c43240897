#pragma once
// A large file's record written on a thread of its own, once the output it vouches for is on
// the disk: the thread that feeds the decoder goes on receiving and writing while the disk
// flushes, instead of leaving the decoder's workers without blocks.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"

namespace orvalis::update {

class BackgroundRecord {
 public:
  BackgroundRecord() = default;
  BackgroundRecord(const BackgroundRecord&) = delete;
  BackgroundRecord& operator=(const BackgroundRecord&) = delete;
  ~BackgroundRecord() { Wait(); }

  // Flushes `file` (a handle of its own to the file being written, so that the writer may close
  // its own), then writes `text` to `path` through `temporarySuffix`, as the record of the
  // boundary at `bit`. Only when no record is being written.
  void Start(platform::FileHandle file, std::string path, std::string text,
             std::string temporarySuffix, uint64_t bit);
  // A record is being written.
  bool Running() const { return thread_.joinable() && !done_; }
  // Waits for the record being written, if any: the boundary it recorded, when it was written.
  // Whoever removes, keeps or writes the record again waits first.
  std::optional<uint64_t> Wait();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  bool written_ = false;  // read only after the thread is joined
  uint64_t bit_ = 0;
};

}  // namespace orvalis::update
