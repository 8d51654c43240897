#pragma once
// Patches: a stale file whose object has a block map, and of which the installation holds an
// earlier version or a kept part of this one, is rebuilt from the chunks at hand and the blocks
// of the chunks it lacks, fetched as ranges of its object. The file is written under its
// temporary name in order, judged by the list's digests as every download is, and put in place
// only when whole. Whatever keeps a patch from working (no map, a map that does not match, a
// server that sends no ranges or other bytes, a block that does not decode to its chunk) leaves
// the file to the whole-object download, with one status line and no box.

#include <optional>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Patches what it can of the stale set from `current` on, taking each patched entry out of it.
// Nothing when the download goes on with the rest; otherwise how the job ends (a patch whose
// connection broke for good, after the box that says so). Throws JobStopped when the job was
// asked to stop, keeping what the patch had written for the next run to continue. Job thread.
std::optional<JobOutcome> PatchFiles(const JobSettings& settings, TransferState& transfer,
                                     WorkList& staleSet);

}  // namespace orvalis::update
