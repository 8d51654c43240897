#pragma once
// How an update job ended, as a value: why it ended, and what it did on the way. The job never
// decides what the application does next; each program maps the outcome to its own ending
// (the launcher's window stays or closes, the headless tool picks its exit code).

#include <string>
#include <vector>

namespace orvalis::update {

struct JobOutcome {
  enum class Kind {
    Updated,     // every stale file was fetched and put in place
    UpToDate,    // nothing was stale
    Checked,     // a job that only checks ran its check to the end: see `findings`
    Failed,      // a step failed and the player was told: see `failure`
    Refused,     // the list, or a file, did not match the publisher's signature
    BadAddress,  // the update address does not end with "/"
    FolderBusy,  // another updater is at work on the installation
    Stopped,     // the job was asked to stop
    HandedOver,  // a new launcher takes over: the application closes as when its window does
  };
  // Why a job failed.
  enum class Failure {
    None,
    ListRequest,    // the list, or its signature, could not be fetched
    List,           // the list could not be read
    Launcher,       // the new launcher could not be fetched or put in place
    FolderLock,     // the installation's lock could not be taken for another reason than a
                    // second updater (an I/O error)
    NotPlaced,      // every file arrived, but one could not be put in place
    Download,       // a download failed; the launcher ends, as its close button would end it
    InternalError,  // an error ended the job without its final steps (its box said why)
  };

  Kind kind = Kind::Updated;
  Failure failure = Failure::None;
  // Files this launcher had placed that the list no longer names, removed after the update.
  int removedFiles = 0;
  // A job that only checked: what a download would fetch or remove ("missing: <path>",
  // "stale: <path>", "unexpected: <path>"); empty when the folder is up to date.
  std::vector<std::string> findings;

  static JobOutcome Of(Kind kind) {
    JobOutcome outcome;
    outcome.kind = kind;
    return outcome;
  }
  static JobOutcome FailedBy(Failure failure) {
    JobOutcome outcome = Of(Kind::Failed);
    outcome.failure = failure;
    return outcome;
  }

  // A job that ends so runs its final steps: the bars are full and the buttons are enabled
  // again. A job that was stopped, handed over, refused to start, whose download failed or that
  // met an unexpected error ends without them.
  bool EndsWithFinalSteps() const {
    switch (kind) {
      case Kind::Updated:
      case Kind::UpToDate:
      case Kind::Checked:
      case Kind::Refused:
        return true;
      case Kind::Failed:
        return failure != Failure::Download && failure != Failure::InternalError;
      case Kind::BadAddress:
      case Kind::FolderBusy:
      case Kind::Stopped:
      case Kind::HandedOver:
        break;
    }
    return false;
  }
};

}  // namespace orvalis::update
