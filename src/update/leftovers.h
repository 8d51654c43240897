#pragma once
// Temporary files that no attempt will ever finish: those of files that have left the list.

#include <functional>
#include <string>

namespace orvalis::update {

// Removes the regular files under `folder` (links are not followed) named <name><suffix> whose
// <name>, relative to `folder` with "/" separators, is not listed (`isListed`), and every record
// <name><suffix>.resume of a broken download: called after a successful run, when no download is
// in progress. What cannot be removed stays, unreported (the next successful run tries again).
void RemoveLeftoverTemporaries(const std::string& folder, const std::string& suffix,
                               const std::function<bool(const std::string&)>& isListed);

}  // namespace orvalis::update
