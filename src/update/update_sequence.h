#pragma once
// From the fetched list to the recorded stamp: read the list, replace the launcher when it is
// stale, check the installation, download what is stale, record the stamp.

#include <string_view>

#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

enum class SequenceEnd {
  FinalSteps,      // the job goes on with its final steps
  Stopped,         // the job was asked to stop; it ends at once
  HandedOver,      // a new launcher takes over; the job ends at once
  DownloadFailed,  // the player has been told; the job ends at once, and the application too
};

// Runs on the job thread, with `stamp` the stored update stamp (updated when a new one is
// recorded). Errors raised inside (an invalid hash or stamp in the list, a stamp file that
// cannot be written) propagate to the job.
SequenceEnd RunUpdateSequence(const JobSettings& settings, TransferState& transfer, double& stamp,
                              std::string_view listBody);

// Moves the entries larger than the single-file threshold to the front, keeping their order.
void PutLargeFilesFirst(WorkList& staleSet);

// The first entry with the largest stamp; 0.0 for an empty list.
double NewestStamp(const WorkList& files);

}  // namespace orvalis::update
