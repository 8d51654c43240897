#pragma once
// Large files, one GET each, that survive the network. A reply that breaks (the connection cut,
// a stall, a stop request, the process ended) keeps its temporary file and a record beside it
// of the last block boundary whose output is on the disk; the next attempt asks for the rest
// with a Range request and continues the stream there. A broken connection or a stall is tried
// again, continuing, up to kRetries times after a growing pause.

#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Fetches the large entries of the stale set from `current` on, one request each. True when
// every one arrived (or could not be put in place: the job's allFilesPlaced is then false);
// false after the box that says why the download stopped. Throws JobStopped when the job was
// asked to stop, after keeping what the broken reply had written. Job thread.
bool FetchLargeFiles(const JobSettings& settings, TransferState& transfer, WorkList& staleSet);

// Hooks of the file write callback while a large file's own request runs.
// At the reply's first byte: opens the output, continuing the kept part when the reply
// continues it; false aborts the request.
bool BeginLargeFileReply(TransferState& transfer);
// After output was handed on, and while the reply waits: the record follows the last boundary,
// and is written (after the output it vouches for is on the disk) at most once a second.
void NoteBoundary(TransferState& transfer);

}  // namespace orvalis::update
