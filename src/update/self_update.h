#pragma once
// Replacing the launcher when the list names a different one.

#include <string>
#include <vector>

#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// 0: the launcher matches the self entry, nothing was done. 1: the new launcher is on disk and
// update.sh is running; the application must now end so that it can take over. -1: the download
// failed or did not match its digest; the player has been told. With SelfReplacement::InPlace the
// file at the entry's path is the launcher: it is downloaded in place and the result is 0 or -1.
// Job thread.
int SelfUpdate(const JobSettings& settings, TransferState& transfer, File self);

// The lines of update.sh: ask process `pid` to end, wait until it has (at most about 30
// seconds), delete `oldName`, move `newPath`.new into `newPath` when `hasNewFile`, give
// `newPath` its run bit, start it detached from `folder`, and delete the script. Every name is
// a single-quoted word.
std::vector<std::string> UpdateScriptLines(uint32_t pid, const std::string& folder,
                                           const std::string& oldName, const std::string& newPath,
                                           bool hasNewFile);

// `word` as one single-quoted shell word.
std::string ShellQuote(const std::string& word);

}  // namespace orvalis::update
