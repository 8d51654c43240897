#pragma once
// Small files from the publication's packs: a run of stale entries that lie close together in
// one pack comes in one Range GET of it, which caches, CDNs and object stores answer; its entries'
// streams are what download.php would send for them, and the bytes between them (when fetching
// and dropping them costs less than another request) are dropped. Entries that no pack brings
// (a server that answers no ranges, a pack missing) are left to the batches.

#include <optional>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Fetches every entry of the stale set from the cursor on that names a pack; the rest stay, in
// their order, for the batches, before the terminator. Nothing when the download goes on;
// Refused when a file did not match the signed list (after its box). Throws JobStopped when the
// job was asked to stop. Job thread.
std::optional<JobOutcome> FetchFromPacks(const JobSettings& settings, TransferState& transfer,
                                         WorkList& staleSet);

}  // namespace orvalis::update
