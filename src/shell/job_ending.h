#pragma once
// What the launcher does when an update job has ended: most endings leave the window open for
// the player, a few end the application at once with a code of its own.

#include <optional>

#include "update/job_outcome.h"

namespace orvalis::shell {

// The exit code of a launcher that found another updater at work on its folder.
inline constexpr int kExitFolderBusy = 4;
// The exit code of a launcher whose update address does not end with "/".
inline constexpr int kExitBadAddress = 1;

// The code the application ends with at once after `outcome`, or nothing when the launcher
// stays (a job that handed over closes the window as its close button does). A failed download
// ends the launcher as its close button would, with 0.
std::optional<int> LauncherExitCode(const update::JobOutcome& outcome);

}  // namespace orvalis::shell
