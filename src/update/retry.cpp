/*
 * Decides which failed transfers are worth another try and waits before it. Both waits fix their
 * end once and then nap in short steps, checking for a stop request before each, so a stop cuts
 * the wait short by throwing JobStopped.
 */
#include "update/retry.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/text.h"
#include "update/job_settings.h"
#include "update/transfer_state.h"

namespace orvalis::update {

// Other results are not retried on this account, among them CURLE_WRITE_ERROR, which libcurl gives
// when a write callback refuses data.
bool IsBrokenConnection(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

std::chrono::milliseconds RetryPause(const JobSettings& settings, int retry) {
  const std::chrono::milliseconds first(settings.firstRetryPauseMs);
  // With a first pause of 2,000 ms, retry 3 waits 2,000 * 4 = 8,000 ms; retry 5 would come to
  // 32,000 and is held to the cap. `retry` must be at least 1, or the shift count is negative.
  return std::min(first * (1 << (retry - 1)), first * kLongestRetryPauseFactor);
}

void PauseBeforeRetry(const JobSettings& settings, TransferState& transfer, const File& entry,
                      int retry) {
  const std::u16string count =
      platform::Widen(" (" + std::to_string(retry) + "/" + std::to_string(kRetries) + ")");
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + RetryPause(settings, retry);
  // The countdown on the status line, in whole seconds left (rounded up), each second.
  long long shown = -1;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (transfer.StopRequested()) throw JobStopped();
    const auto left = std::chrono::ceil<std::chrono::seconds>(end - now).count();
    // The loop wakes about every 20 ms, but the line is redrawn only when the number changes;
    // rounding up keeps it from reaching 0.
    if (left != shown) {
      shown = left;
      JobDisplay& display = transfer.display;
      display.SetStatus(TextId::kRetrying, platform::Widen(std::to_string(left)) +
                                               display.Text(TextId::kSeconds) + u": " +
                                               ShownPath(entry.path) + count);
      display.Apply();
    }
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

void PauseQuietly(TransferState& transfer, std::chrono::milliseconds pause) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + pause;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (transfer.StopRequested()) throw JobStopped();
    // The last nap is shortened to the time left.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

}  // namespace orvalis::update
