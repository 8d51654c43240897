#include "exit_codes.h"

namespace orvalis::update {

int ToolExitCode(const JobOutcome& outcome) {
  using Kind = JobOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Updated:
    case Kind::UpToDate:
      return kExitUpdated;
    case Kind::Checked:
      return outcome.findings.empty() ? kExitUpdated : kExitNotUpToDate;
    case Kind::BadAddress:
      return kExitBadAddress;
    case Kind::FolderBusy:
      return kExitFolderBusy;
    case Kind::Stopped:
      return kExitStopped;
    case Kind::Failed:
    case Kind::Refused:
    // The tool replaces the launcher file in place and never hands over; were it asked to, the
    // folder would not be up to date.
    case Kind::HandedOver:
      break;
  }
  return kExitFailed;
}

}  // namespace orvalis::update
