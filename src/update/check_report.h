#pragma once
// What a check that fetches nothing found (orvalis-update --check): the files a download would
// fetch, and the files it would remove afterwards, one line each, for a support desk to read.

#include <string>
#include <vector>

#include "update/list_names.h"

namespace orvalis::update {

class InstallationBounds;

// "missing: <path>" or "stale: <path>" for each entry of `staleSet` (the check's result, ending
// with its terminator), "stale: <path>" for the launcher when the running one is not `self`'s,
// and "unexpected: <path>" for each file of `placed` (the files this launcher put in place) that
// `listed` (the list's entries, in path order) no longer names; in path order within each kind.
// Paths as the player is shown them.
std::vector<std::string> CheckFindings(const WorkList& staleSet, const File& self,
                                       const std::string& launcherFile, const FileSet& placed,
                                       const WorkList& listed);

}  // namespace orvalis::update
