#pragma once
// Downloads that a broken connection or a stall interrupted are tried again, up to kRetries
// times, after a pause that doubles each time.

#include <curl/curl.h>

#include <chrono>

#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// libcurl's results of a connection that broke or stalled, which a retry may overcome.
bool IsBrokenConnection(CURLcode result);

// The pause before retry `retry` (1 to kRetries): the settings' first pause, doubled each time,
// at most kLongestRetryPauseFactor times the first (2, 4, 8, 16, 30 seconds).
std::chrono::milliseconds RetryPause(const JobSettings& settings, int retry);

// Waits before retry `retry` (1 to kRetries) of `entry`, counting the seconds down on the status
// line. Throws JobStopped when the job is asked to stop meanwhile.
void PauseBeforeRetry(const JobSettings& settings, TransferState& transfer, const File& entry,
                      int retry);

// Waits `pause` without a word on the status line. Throws JobStopped when the job is asked to
// stop meanwhile.
void PauseQuietly(TransferState& transfer, std::chrono::milliseconds pause);

}  // namespace orvalis::update
