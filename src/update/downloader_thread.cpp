#include "update/downloader_thread.h"

#include <cerrno>
#include <filesystem>

#include "platform/folder_lock.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/http_request.h"
#include "update/progress.h"
#include "update/stream_writer.h"
#include "update/update_sequence.h"

namespace orvalis::update {

TDownloaderThread::TDownloaderThread(double& stamp, TaskbarProgress* const& taskbar,
                                     DownloadSettings settings)
    : address(std::move(settings.address)),
      folder(std::move(settings.folder)),
      startJobFlag(settings.startJobFlag),
      fullCheck(settings.fullCheck),
      sink(settings.sink),
      texts(settings.texts),
      noVerifyPeer(settings.noVerifyPeer),
      noVerifyHost(settings.noVerifyHost),
      caFile(std::move(settings.caFile)),
      selfReplacement(settings.selfReplacement),
      taskbar(taskbar),
      stamp(stamp) {
  if (address.empty() || address.back() != u'/') {
    platform::ShowMessageBox(u"Address is not ending with \"/\"! (Did you use Packsmith?)",
                             u"Error", platform::MessageIcon::Error);
    platform::ExitProcess(1);
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    platform::FatalInternalError("curl_global_init failed");
  }
  tickFrequency = platform::QueryPerformanceFrequency();
  if (selfReplacement == SelfReplacement::Script) {
    launcherName = platform::Utf8ToUtf16(
        std::filesystem::path(platform::ExecutablePath()).filename().string());
  }
}

TDownloaderThread::~TDownloaderThread() {
  StopAndWait();
  if (http != nullptr) curl_easy_cleanup(http);
  curl_global_cleanup();
}

TDownloaderThread& TDownloaderThread::SetFilePosition(int64_t value) {
  ui.filePosition.Set(value);
  return *this;
}
TDownloaderThread& TDownloaderThread::SetFileMax(int64_t value) {
  ui.fileMax.Set(value);
  return *this;
}
TDownloaderThread& TDownloaderThread::SetTotalPosition(int64_t value) {
  ui.totalPosition.Set(value);
  return *this;
}
TDownloaderThread& TDownloaderThread::SetTotalMax(int64_t value) {
  ui.totalMax.Set(value);
  return *this;
}
TDownloaderThread& TDownloaderThread::SetStatusIndex(int32_t value) {
  ui.statusIndex.Set(value);
  return *this;
}
TDownloaderThread& TDownloaderThread::SetStatusText(std::u16string value) {
  ui.statusText.Set(std::move(value));
  return *this;
}
TDownloaderThread& TDownloaderThread::SetSizeText(std::u16string value) {
  ui.sizeText.Set(std::move(value));
  return *this;
}
TDownloaderThread& TDownloaderThread::SetSpeedText(std::u16string value) {
  ui.speedText.Set(std::move(value));
  return *this;
}
TDownloaderThread& TDownloaderThread::SetTransferLabelsVisible(bool value) {
  ui.transferLinesVisible.Set(value);
  return *this;
}

void TDownloaderThread::Apply() {
  platform::Synchronize([this] { ui.ApplyTo(*sink, taskbar); });
}

void TDownloaderThread::ApplyButtons() {
  platform::Synchronize([this] { sink->SetButtonsEnabled(buttonsEnabled); });
}

void TDownloaderThread::SetTaskbarNormal() {
  platform::Synchronize([this] {
    if (taskbar != nullptr) taskbar->SetState(TaskbarProgress::State::Normal);
  });
}

void TDownloaderThread::SetTaskbarIdle() {
  platform::Synchronize([this] {
    if (taskbar != nullptr) taskbar->SetState(TaskbarProgress::State::None);
  });
}

void TDownloaderThread::SetCheckProgress(int64_t position, bool wait) {
  UiSink* target = sink;
  if (wait) {
    platform::Synchronize([target, position] { target->SetTotalBarPosition(position); });
    return;
  }
  queuedCheckProgress = position;
  if (checkProgressPosted.exchange(true)) return;
  platform::Queue([this, target] {
    checkProgressPosted = false;
    target->SetTotalBarPosition(queuedCheckProgress);
  });
}

int64_t TDownloaderThread::ShownTotalMax() const { return sink->TotalBarMax(); }

std::u16string TDownloaderThread::StatusText(int n) const { return texts->At(n); }

const File* TDownloaderThread::Current() const {
  return currentList != nullptr && current < currentList->size() ? &(*currentList)[current]
                                                                 : nullptr;
}

void TDownloaderThread::ShowUnableToDownload() const {
  const File* entry = Current();
  std::u16string text = entry != nullptr && !entry->path.empty() ? entry->path + u"\n" : u"";
  platform::ShowMessageBox(text + failureReason, u"Unable to download...",
                           platform::MessageIcon::Error);
}

void TDownloaderThread::ReportFailedRequest() {
  SetStatusIndex(3);
  ShowUnableToDownload();
  SetStatusText(StatusText(3));
  Apply();
}

void TDownloaderThread::ReportFolderBusy(int code) const {
  const std::u16string folder = platform::Utf8ToUtf16(platform::LauncherFolder());
  if (code == EWOULDBLOCK) {
    platform::ShowMessageBox(u"Another update of this game folder is running:\n" + folder +
                                 u"\nWait until it has finished, then start again.",
                             u"Update in progress", platform::MessageIcon::Warning);
  } else {
    platform::ShowMessageBox(FileErrorText(folder, code), ErrorCodeCaption(code),
                             platform::MessageIcon::Error);
  }
}

void TDownloaderThread::Execute() {
  try {
    // One updater per installation, for the job's whole life: a second one would record its
    // stamp over files that the first is still replacing.
    platform::FolderLock lock;
    if (!lock.TryAcquire(platform::LauncherFolder())) {
      ReportFolderBusy(platform::LastErrorCode());
      platform::ExitProcess(kExitFolderBusy);
    }
    installation = InstallationBounds(platform::LauncherFolder());
    RunJob();
  } catch (const JobStopped&) {
    // Asked to stop (the window is closing, or the tool was told to end): nothing to report.
    file.Abandon();
  } catch (const std::exception& error) {
    file.Abandon();
    // The job ends here without its final steps: the status line keeps its text and the
    // buttons stay disabled, so the player sees that something went wrong.
    platform::ShowErrorBox(platform::Utf8ToUtf16(error.what()));
  }
}

void TDownloaderThread::RunJob() {
  http = curl_easy_init();
  if (http == nullptr) {
    failureReason = u"The network library could not start a request.";
    ReportFailedRequest();
    FinalSteps();
    return;
  }
  SetTransferLabelsVisible(true);
  buttonsEnabled = false;
  ApplyButtons();
  SetStatusIndex(8).SetStatusText(StatusText(8));
  Apply();

  url = ListUrl(address);
  listStream.clear();
  curl_easy_setopt(http, CURLOPT_URL, url.c_str());
  curl_easy_setopt(http, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(http, CURLOPT_WRITEFUNCTION, ListWriteCallback);
  curl_easy_setopt(http, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(http, CURLOPT_HEADERDATA, this);
  SetVerificationOptions(http, *this);

  SetSpeedText(u"");
  Apply();
  lastTick = platform::QueryPerformanceCounter();
  curl_easy_setopt(http, CURLOPT_USERAGENT, kUserAgent);
  const CURLcode result = PerformRequest(*this, http);
  curl_easy_reset(http);
  if (result != CURLE_OK) {
    ReportFailedRequest();
    FinalSteps();
    return;
  }
  SetStatusText(u"").SetSpeedText(u"").SetTransferLabelsVisible(false);
  Apply();

  if (RunUpdateSequence(*this, listStream) == SequenceEnd::EndJob) return;
  FinalSteps();
}

void TDownloaderThread::FinalSteps() {
  if (http != nullptr) {
    curl_easy_cleanup(http);
    http = nullptr;
  }
  SetTransferLabelsVisible(false).SetFileMax(1).SetFilePosition(1).SetTotalMax(1);
  SetTotalPosition(1).SetSizeText(u"").SetSpeedText(u"");
  Apply();
  SetTaskbarIdle();
  buttonsEnabled = true;
  ApplyButtons();
}

}  // namespace orvalis::update
