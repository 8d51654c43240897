#pragma once
// Counts the work of the compressing threads and tells the publisher's caller now and then.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "publisher.h"

namespace orvalis::publish {

class ProgressMeter {
 public:
  ProgressMeter(std::function<void(const PublishProgress&)> report, int files, int64_t bytes);
  // Adds finished files and read bytes; any thread. Reports at most five times a second.
  void Add(int files, int64_t bytes);
  // The last report.
  void Finish();

 private:
  void Report();

  std::function<void(const PublishProgress&)> report_;
  std::mutex mutex_;
  PublishProgress progress_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastReport_ = start_;
};

}  // namespace orvalis::publish
