#pragma once
// Temporary files that no attempt will ever finish: those of files that have left the list.

#include <set>
#include <string>

namespace orvalis::update {

// Removes the regular files under `folder` (links are not followed) named <name><suffix>, and
// the records <name><suffix>.resume of broken downloads, whose <name>, relative to `folder` with
// "/" separators, is not in `listed`. What cannot be removed stays, unreported.
void RemoveLeftoverTemporaries(const std::string& folder, const std::string& suffix,
                               const std::set<std::string>& listed);

}  // namespace orvalis::update
