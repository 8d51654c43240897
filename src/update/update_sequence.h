#pragma once
// From the fetched list to the recorded stamp: read the list, replace the launcher when it is
// stale, check the installation, download what is stale, record the stamp.

#include <string_view>

#include "update/file_record.h"

namespace orvalis::update {

class TDownloaderThread;

enum class SequenceEnd {
  FinalSteps,  // the job goes on with its final steps
  EndJob,      // the job ends at once: a new launcher takes over, or the job was asked to stop
};

// Runs on the job thread. After a failed download the process ends (exit code 0, as the
// window's close button would). Errors raised inside (an invalid hash or stamp in the list, a
// stamp file that cannot be written) propagate to the job.
SequenceEnd RunUpdateSequence(TDownloaderThread& job, std::string_view listBody);

// Moves the entries larger than the single-file threshold to the front, keeping their order.
void PutLargeFilesFirst(WorkList& staleSet);

// The first entry with the largest stamp; 0.0 for an empty list.
double NewestStamp(const WorkList& files);

}  // namespace orvalis::update
