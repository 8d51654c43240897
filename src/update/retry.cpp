#include "update/retry.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/text.h"
#include "update/job_settings.h"
#include "update/transfer_state.h"

namespace orvalis::update {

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

void PauseBeforeRetry(const JobSettings& settings, TransferState& transfer, const File& entry,
                      int retry) {
  const std::string count = " (" + std::to_string(retry) + "/" + std::to_string(kRetries) + ")";
  transfer.display.SetStatus(TextId::kRetrying, ShownPath(entry.path) + platform::Widen(count));
  transfer.display.Apply();
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(settings.firstRetryPauseMs) * (1 << (retry - 1));
  while (std::chrono::steady_clock::now() < end) {
    if (transfer.StopRequested()) throw JobStopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orvalis::update
