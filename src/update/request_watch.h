#pragma once
// The watch over one request's bytes: how long nothing has arrived, and whether what arrives is
// too little to ever finish. libcurl's own low-speed check averages over seconds and fires only
// below one byte a second; this one measures the time since the last byte itself and holds the
// request to a floor rate.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace orvalis::update {

// Less than this many bytes a second, averaged over a whole stall window, ends a request as a
// stall would: a server trickling two bytes a second would otherwise hold the player for hours.
inline constexpr int64_t kSlowestRate = 1024;
// After this long without a byte the player is told that the server is silent.
inline constexpr int kQuietNoticeSeconds = 10;

class RequestWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict {
    Flowing,  // a byte arrived lately
    Quiet,    // nothing for a while (QuietSeconds), the request goes on
    Stalled,  // nothing for the whole stall window
    TooSlow,  // a whole window below kSlowestRate
  };

  // Starts watching at `start` a request that may go `stallSeconds` without a byte.
  RequestWatch(int stallSeconds, Clock::time_point start);

  // The request has moved `bytes` in all so far (both directions), seen at `now`.
  Verdict Observe(int64_t bytes, Clock::time_point now);
  // Whole seconds since the last byte (or the start), at the last Observe.
  int QuietSeconds() const { return quietSeconds_; }
  // Why a request ended Stalled or TooSlow, in words.
  std::u16string Why(Verdict verdict) const;

 private:
  int stallSeconds_;
  Clock::time_point start_;
  Clock::time_point lastByte_;
  int64_t bytes_ = 0;
  int quietSeconds_ = 0;
  // (when, bytes so far) of the last stall window, oldest first.
  std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

}  // namespace orvalis::update
