#pragma once
// Replacing the launcher when the list names a different one.

#include <optional>
#include <string>
#include <vector>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// Nothing when the job goes on: the launcher matches the self entry, or the new one is in place
// (or is not for this system, and stays aside). HandedOver: the new launcher is on disk and the
// replacement script (update.sh, update.bat) is running; the application must now end so that it
// can take over. Failed (Launcher): the download failed or did not match its digest; the player
// has been told. With SelfReplacement::InPlace the file at the entry's path is the launcher: it is
// downloaded in place and never handed over to. Job thread.
std::optional<JobOutcome> SelfUpdate(const JobSettings& settings, TransferState& transfer,
                                     File self);

}  // namespace orvalis::update
