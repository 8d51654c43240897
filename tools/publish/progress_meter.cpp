/*
 * Sums finished files and read bytes under one mutex and hands the running totals to the callback,
 * which therefore runs with that mutex held and must not call back into the meter. Without a
 * callback nothing is counted.
 */
#include "progress_meter.h"

namespace orvalis::publish {

ProgressMeter::ProgressMeter(std::function<void(const PublishProgress&)> report, int files,
                             int64_t bytes)
    : report_(std::move(report)) {
  progress_.filesTotal = files;
  progress_.bytesTotal = bytes;
}

void ProgressMeter::Add(int files, int64_t bytes) {
  if (!report_) return;
  std::lock_guard lock(mutex_);
  progress_.filesDone += files;
  progress_.bytesDone += bytes;
  const auto now = std::chrono::steady_clock::now();
  // The totals are already raised here, so a skipped report loses nothing: the next one carries
  // it.
  if (now - lastReport_ < std::chrono::milliseconds(200)) return;
  lastReport_ = now;
  Report();
}

void ProgressMeter::Finish() {
  if (!report_) return;
  std::lock_guard lock(mutex_);
  Report();
}

void ProgressMeter::Report() {
  progress_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  report_(progress_);
}

}  // namespace orvalis::publish
