#pragma once
// Large files, one GET each, that survive the network. A reply that breaks (the connection cut,
// a stall, a stop request, the process ended) keeps its temporary file and a record beside it
// of the last block boundary whose output is on the disk; the next attempt asks for the rest
// with a Range request and continues the stream there. A broken connection or a stall is tried
// again, continuing, up to kRetries times after a growing pause.

#include <optional>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Fetches the large entries of the stale set from `current` on, one request each. Nothing when
// every one arrived (or could not be put in place: the job's allFilesPlaced is then false);
// otherwise how the job ends (a failed download, or a file refused by the signed list), after
// the box that says why. Throws JobStopped when the job was asked to stop, after keeping what
// the broken reply had written. Job thread.
std::optional<JobOutcome> FetchLargeFiles(const JobSettings& settings, TransferState& transfer,
                                          WorkList& staleSet);

}  // namespace orvalis::update
