/*
 * Judges a request from the byte totals reported to it: each Observe call notes when the total
 * last changed, adds a sample and drops those no longer needed to measure one stall window.
 */
#include "update/request_watch.h"

#include "platform/text.h"

namespace orvalis::update {

RequestWatch::RequestWatch(int stallSeconds, Clock::time_point start)
    : stallSeconds_(stallSeconds), start_(start), lastByte_(start) {
  // The zero sample lets the first full window be measured from the start.
  samples_.emplace_back(start, 0);
}

RequestWatch::Verdict RequestWatch::Observe(int64_t bytes, Clock::time_point now) {
  if (bytes != bytes_) {
    bytes_ = bytes;
    lastByte_ = now;
  }
  const std::chrono::seconds window(stallSeconds_);
  samples_.emplace_back(now, bytes);
  // Keep the newest sample at or before the window's start: it says how much had arrived then.
  while (samples_.size() > 1 && samples_[1].first <= now - window) samples_.pop_front();
  quietSeconds_ =
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - lastByte_).count());
  // Tested before the rate, because a window without bytes would also count as too slow and give
  // the wrong reason.
  if (now - lastByte_ >= window) return Verdict::Stalled;
  // With 30 seconds allowed, fewer than 30 * 1024 = 30,720 bytes since the oldest kept sample is
  // too slow; a younger request is not judged.
  if (now - start_ >= window && samples_.front().first <= now - window &&
      bytes - samples_.front().second < kSlowestRate * stallSeconds_) {
    return Verdict::TooSlow;
  }
  return quietSeconds_ >= kQuietNoticeSeconds ? Verdict::Quiet : Verdict::Flowing;
}

std::u16string RequestWatch::Why(Verdict verdict) const {
  const std::string seconds = std::to_string(stallSeconds_) + " s";
  if (verdict == Verdict::TooSlow) {
    return platform::Widen("The server is too slow: less than " +
                           std::to_string(kSlowestRate / 1024) + " KiB a second arrived over " +
                           seconds + ".");
  }
  return platform::Widen("The server is too slow: nothing arrived for " + seconds + ".");
}

}  // namespace orvalis::update
