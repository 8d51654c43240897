#pragma once
// The first request of every job: the server's list "files.xml", held whole in memory.

#include <cstddef>

namespace orvalis::update {

// The most a list may hold. A list of a million entries is near 100 MiB; a server that sends
// more is not sending a list, and the launcher does not hold it.
inline constexpr size_t kMaxListSize = size_t{256} << 20;

struct JobSettings;
struct TransferState;

// GETs the list into transfer.listStream on the shared handle, showing its size and speed while
// it arrives. False when the request failed, its answer was not 200 OK or it grew past
// kMaxListSize (transfer.failureReason says why: "<address>: the server answered 404 Not Found",
// "<address>: the list is larger than 256 MiB"). Throws
// JobStopped when the job was asked to stop.
bool FetchList(const JobSettings& settings, TransferState& transfer);

}  // namespace orvalis::update
