/*
 * Turns a request's timings into a byte count: a long reply gives it directly, a short quick one
 * only doubles it, within fixed bounds.
 */
#include "update/link_estimate.h"

#include <algorithm>

namespace orvalis::update {
namespace {

constexpr int64_t kLeast = 16 << 10;
constexpr int64_t kMost = 8 << 20;
// Replies this long show the link's rate; shorter ones mostly its wait.
constexpr int64_t kMeasurable = 256 << 10;

}  // namespace

void LinkEstimate::Learn(CURL* handle) {
  curl_off_t sent = 0, first = 0, total = 0, size = 0;
  if (curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &sent) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_STARTTRANSFER_TIME_T, &first) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size) != CURLE_OK) {
    return;
  }
  const int64_t wait = first - sent;  // microseconds
  const int64_t carrying = total - first;
  if (wait <= 0) return;
  if (size >= kMeasurable && carrying > 0) {
    // 1 MiB arriving in 400 ms after a 100 ms wait gives 1 MiB * 100 / 400 = 256 KiB.
    bytes_ = std::clamp<int64_t>(size * wait / carrying, kLeast, kMost);
  } else if (carrying * 2 < wait) {
    // After a 100 ms wait, a small reply that arrives in under 50 ms raises 64 KiB to 128 KiB.
    bytes_ = std::min<int64_t>(bytes_ * 2, kMost);
  }
}

}  // namespace orvalis::update
