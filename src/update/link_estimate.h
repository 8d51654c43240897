#pragma once
// What the link to the server carries while a request waits for its first byte (its
// bandwidth-delay product), as the job's requests so far showed it: how far apart two wanted
// parts of one object may lie before asking for each on its own costs more than fetching the
// bytes between them and dropping them.

#include <curl/curl.h>

#include <cstdint>

namespace orvalis::update {

class LinkEstimate {
 public:
  int64_t BytesPerWait() const { return bytes_; }
  // Learns from the request that `handle` has just made: a reply long enough shows the link's
  // rate; one that took less time to arrive than its wait shows there is room for more.
  void Learn(CURL* handle);

 private:
  // At first what a slow link with a long way to the server carries.
  int64_t bytes_ = 64 << 10;
};

}  // namespace orvalis::update
