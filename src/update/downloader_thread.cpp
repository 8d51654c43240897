#include "update/downloader_thread.h"

#include <cerrno>
#include <filesystem>

#include "platform/folder_lock.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/http_request.h"
#include "update/list_request.h"
#include "update/progress.h"
#include "update/signed_list.h"
#include "update/transfer_state.h"
#include "update/update_sequence.h"

namespace orvalis::update {
TDownloaderThread::TDownloaderThread(double& stamp, TaskbarProgress* const& taskbar,
                                     DownloadSettings settings)
    : settings_(static_cast<const JobSettings&>(settings)),
      display_(settings.sink, settings.texts, taskbar),
      stamp_(stamp) {
  // Blocks, their output and libbz2's tables are large and pass between the decoder's threads;
  // kept apart from the heap they leave it as it was, however long the file.
  platform::ReturnLargeBlocksWhenFreed();
  transfer_ = std::make_unique<TransferState>(*this, display_);
  if (settings_.selfReplacement == SelfReplacement::Script) {
    transfer_->output.launcherName = platform::Utf8ToUtf16(
        platform::Utf8Path(platform::FsPath(platform::ExecutablePath()).filename()));
  }
}

TDownloaderThread::~TDownloaderThread() {
  StopAndWait();
  transfer_.reset();
  if (networkStarted_) curl_global_cleanup();
}

const File* TDownloaderThread::Current() const { return transfer_->Current(); }

void TDownloaderThread::ReportFolderBusy(int code) const {
  const std::u16string folder = platform::Utf8ToUtf16(platform::LauncherFolder());
  if (code == EWOULDBLOCK) {
    display_.ShowBox(u"Another update of this game folder is running:\n" + folder +
                         u"\nWait until it has finished, then start again.",
                     u"Update in progress", platform::MessageIcon::Warning);
  } else {
    display_.ShowBox(FileErrorText(folder, code), kCannotReadCaption, platform::MessageIcon::Error);
  }
}

void TDownloaderThread::Execute() {
  // The network library starts on the job's thread: where it is loaded by its first call, the
  // windows are drawn meanwhile.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    platform::FatalInternalError("curl_global_init failed");
  }
  networkStarted_ = true;
  outcome_ = Run();
  if (onEnd_) platform::Queue([handler = onEnd_, outcome = outcome_] { handler(outcome); });
}

JobOutcome TDownloaderThread::Run() {
  if (settings_.address.empty() || settings_.address.back() != u'/') {
    display_.ShowBox(u"Address is not ending with \"/\"! (Did you use Packsmith?)", u"Error",
                     platform::MessageIcon::Error);
    return JobOutcome::Of(JobOutcome::Kind::BadAddress);
  }
  JobOutcome outcome;
  try {
    // One updater per installation, for the job's whole life: a second one would record its
    // stamp over files that the first is still replacing.
    platform::FolderLock lock;
    if (lock.TryAcquire(platform::LauncherFolder())) {
      transfer_->output.installation = InstallationBounds(platform::LauncherFolder());
      outcome = RunJob();
    } else {
      const int code = platform::LastErrorCode();
      ReportFolderBusy(code);
      if (code == EWOULDBLOCK) return JobOutcome::Of(JobOutcome::Kind::FolderBusy);
      // The folder could not be read: a failure of this job, not another updater at work.
      display_.SetStatus(TextId::kUpdateFailed);
      outcome = JobOutcome::FailedBy(JobOutcome::Failure::FolderLock);
    }
  } catch (const JobStopped&) {
    // Asked to stop (the window is closing, or the tool was told to end): nothing to report.
    transfer_->output.file.Abandon();
    return JobOutcome::Of(JobOutcome::Kind::Stopped);
  } catch (const std::exception& error) {
    transfer_->output.file.Abandon();
    // The job ends here without its final steps: the status line keeps its text and the
    // buttons stay disabled, so the player sees that something went wrong.
    display_.ShowBox(platform::Utf8ToUtf16(error.what()), u"Error", platform::MessageIcon::Error);
    return JobOutcome::FailedBy(JobOutcome::Failure::InternalError);
  }
  if (outcome.EndsWithFinalSteps()) FinalSteps();
  return outcome;
}

JobOutcome TDownloaderThread::RunJob() {
  TransferState& transfer = *transfer_;
  transfer.session.mirrors = settings_.mirrors.size();
  transfer.session.http = curl_easy_init();
  if (transfer.session.http == nullptr) {
    transfer.session.failureReason = u"The network library could not start a request.";
    transfer.ReportFailedRequest();
    return JobOutcome::FailedBy(JobOutcome::Failure::ListRequest);
  }
  display_.SetTransferLabelsVisible(true);
  display_.ApplyButtons(false);
  display_.SetStatus(TextId::kDownloadingList);
  display_.Apply();

  if (!FetchList(settings_, transfer, ListAsk::kIfChanged)) {
    transfer.ReportFailedRequest();
    return JobOutcome::FailedBy(JobOutcome::Failure::ListRequest);
  }
  if (auto refused = AcceptList(settings_, transfer)) return *refused;
  display_.SetStatusText(u"").SetSpeedText(u"").SetTransferLabelsVisible(false);
  display_.Apply();
  return RunUpdateSequence(settings_, transfer, stamp_, std::move(transfer.list.listStream));
}

void TDownloaderThread::FinalSteps() {
  if (transfer_->session.http != nullptr) {
    curl_easy_cleanup(transfer_->session.http);
    transfer_->session.http = nullptr;
  }
  display_.SetTransferLabelsVisible(false).SetFileMax(1).SetFilePosition(1).SetTotalMax(1);
  display_.SetTotalPosition(1).SetSizeText(u"").SetSpeedText(u"");
  display_.Apply();
  display_.SetTaskbarIdle();
  display_.ApplyButtons(true);
}

}  // namespace orvalis::update
