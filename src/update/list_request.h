#pragma once
// The first request of every job: the server's list "files.xml", held whole in memory.

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// GETs the list into transfer.listStream on the shared handle, showing its size and speed while
// it arrives. False when the request failed or its answer was not 200 OK
// (transfer.failureReason says why: "<address>: the server answered 404 Not Found"). Throws
// JobStopped when the job was asked to stop.
bool FetchList(const JobSettings& settings, TransferState& transfer);

}  // namespace orvalis::update
