#pragma once
// A GET whose reply is held whole in memory: a large file's block map, or one range of its
// object (the compressed blocks of the chunks a patch lacks). Requests on the same handle share
// its kept-alive connection.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvalis::update {

struct JobSettings;
struct TransferState;

struct HeldReply {
  CURLcode result = CURLE_OK;  // libcurl's; the transfer's failureReason says why it failed
  long status = 0;             // of the last answer
  std::string contentRange;    // its Content-Range header, or empty
  std::string body;
  bool tooLong = false;  // the body grew past the limit: the request was aborted
};

// GETs `url` on `handle`; with a `range` ("first-last"), asks for those bytes only. A body longer
// than `limit` aborts the request. `onBytes` (may be empty) is told of each piece that arrives.
// Throws JobStopped when the job was asked to stop.
HeldReply FetchHeld(const JobSettings& settings, TransferState& transfer, CURL* handle,
                    const std::string& url, const std::string& range, size_t limit,
                    const std::function<void(size_t)>& onBytes);

// The Content-Range of an answer that holds exactly bytes first..last of an object of `length`.
std::string ContentRangeOf(int64_t first, int64_t last, int64_t length);

}  // namespace orvalis::update
