#pragma once
// Replacing the launcher when the list names a different one.

#include <string>
#include <vector>

#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// 0: the launcher matches the self entry, nothing was done. 1: the new launcher is on disk and
// replacement script (update.sh, update.bat) is running; the application must now end so that it
// can take over. -1: the download failed or did not match its digest; the player has been told.
// With SelfReplacement::InPlace the file at the entry's path is the launcher: it is downloaded in
// place and the result is 0 or -1. Job thread.
int SelfUpdate(const JobSettings& settings, TransferState& transfer, File self);

}  // namespace orvalis::update
