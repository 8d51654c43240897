#pragma once
// From the fetched list to the recorded stamp: read the list, replace the launcher when it is
// stale, check the installation, download what is stale, record the stamp.

#include <string>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Runs on the job thread, with `stamp` the stored update stamp (updated when a new one is
// recorded), and returns how the job ended; every box has been shown. Errors raised inside (an
// invalid hash or stamp in the list, a stamp file that cannot be written) propagate to the job.
// The list's body is read in place: the caller moves it in.
JobOutcome RunUpdateSequence(const JobSettings& settings, TransferState& transfer, double& stamp,
                             std::string listBody);

// Moves the entries larger than the single-file threshold to the front, keeping their order.
void PutLargeFilesFirst(WorkList& staleSet);

// The first entry with the largest stamp; 0.0 for an empty list.
double NewestStamp(const WorkList& files);

}  // namespace orvalis::update
