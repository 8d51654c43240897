#pragma once
// The exit codes of orvalis-update, fixed for the scripts that run it (README, "orvalis-update").

#include "update/job_outcome.h"

namespace orvalis::update {

inline constexpr int kExitUpdated = 0;
inline constexpr int kExitBadAddress = 1;
// kExitUsage (2) is the command line's: cli/command_line.h.
inline constexpr int kExitFailed = 3;
inline constexpr int kExitFolderBusy = 4;   // another updater is at work on the folder
inline constexpr int kExitStopped = 5;      // SIGTERM or SIGINT ended the job before it was done
inline constexpr int kExitNotUpToDate = 6;  // --check: an update would fetch or remove files

// The tool's exit code after a job that ended with `outcome`: 0 only when the folder was
// brought to the list (or, for --check, found up to date).
int ToolExitCode(const JobOutcome& outcome);

}  // namespace orvalis::update
