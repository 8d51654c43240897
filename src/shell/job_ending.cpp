/*
 * Maps how an update job ended to an exit code or to nothing; a failure of a kind other than
 * Download falls out of the switch and yields nothing.
 */
#include "shell/job_ending.h"

namespace orvalis::shell {

std::optional<int> LauncherExitCode(const update::JobOutcome& outcome) {
  using Kind = update::JobOutcome::Kind;
  switch (outcome.kind) {
    case Kind::BadAddress:
      return kExitBadAddress;
    case Kind::FolderBusy:
      return kExitFolderBusy;
    case Kind::Failed:
      if (outcome.failure == update::JobOutcome::Failure::Download) return 0;
      break;
    case Kind::Updated:
    case Kind::UpToDate:
    case Kind::Checked:
    case Kind::Refused:
    case Kind::Stopped:
    case Kind::HandedOver:
      break;
  }
  return std::nullopt;
}

}  // namespace orvalis::shell
