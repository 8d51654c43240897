#pragma once
// One update job: a worker thread that fetches the server's list and runs the update sequence
// on it, showing everything through its UI sink.

#include <bzlib.h>
#include <curl/curl.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/text_list.h"
#include "platform/thread.h"
#include "update/file_placement.h"
#include "update/file_record.h"
#include "update/parallel_bz2.h"
#include "update/ui_sink.h"

namespace orvalis::update {

// The exit code of a launcher or tool that found another updater at work on its folder.
inline constexpr int kExitFolderBusy = 4;

// Raised on the job thread when a request ended because the job was asked to stop; the job
// then ends quietly, without boxes or final steps.
struct JobStopped {};

// How a launcher that the list names differently from the running one is put in place.
enum class SelfReplacement {
  // The running launcher: download beside it, hand over to update.sh, and end.
  Script,
  // A tool that only keeps the launcher file up to date: download it in place and go on.
  InPlace,
};

// The parameters of one job, handed by value to its constructor.
struct DownloadSettings {
  std::u16string address;  // base address of the update server; must end with "/"
  std::u16string folder;   // client folder relative to the launcher folder: "system\"
  bool startJobFlag = false;
  bool fullCheck = false;                     // hash every entry
  UiSink* sink = nullptr;                     // the controls the job drives (not owned)
  platform::LockedTextList* texts = nullptr;  // status text n is entry n (not owned)
  bool noVerifyPeer = false;
  bool noVerifyHost = false;
  std::string caFile;  // an extra trusted CA file, or empty for the system store only
  SelfReplacement selfReplacement = SelfReplacement::Script;
};

class TDownloaderThread : public platform::TThread {
 public:
  // Refuses an address that does not end with "/": shows why and ends the process with exit
  // code 1. `stamp` is the stored update stamp, `taskbar` the window's slot for its taskbar
  // progress (it may hold nullptr); both outlive the job. Does not start the thread.
  TDownloaderThread(double& stamp, TaskbarProgress* const& taskbar, DownloadSettings settings);
  ~TDownloaderThread() override;

  // Recording setters: job thread, no waiting.
  TDownloaderThread& SetFilePosition(int64_t value);
  TDownloaderThread& SetFileMax(int64_t value);
  TDownloaderThread& SetTotalPosition(int64_t value);
  TDownloaderThread& SetTotalMax(int64_t value);
  TDownloaderThread& SetStatusIndex(int32_t value);
  TDownloaderThread& SetStatusText(std::u16string value);
  TDownloaderThread& SetSizeText(std::u16string value);
  TDownloaderThread& SetSpeedText(std::u16string value);
  TDownloaderThread& SetTransferLabelsVisible(bool value);

  // Hand-overs to the main thread; the job waits until they are done.
  void Apply();
  void ApplyButtons();
  void SetTaskbarNormal();
  void SetTaskbarIdle();
  // The total bar's position only, from a checker: queued, or waited for when `wait` is set.
  // Queued positions that arrive faster than the main thread shows them are coalesced: the bar
  // shows the last one, as it would after showing each in turn.
  void SetCheckProgress(int64_t position, bool wait);
  // The total bar's maximum as the last Apply left it.
  int64_t ShownTotalMax() const;

  // Status text n, read under the text list's lock.
  std::u16string StatusText(int n) const;
  // The "Unable to download..." box: the current entry's path (when there is one) and why the
  // request failed.
  void ShowUnableToDownload() const;
  // Status index 3, the "Unable to download..." box, status text 3, Apply.
  void ReportFailedRequest();

  // Runs the body of a libcurl callback. An error it raises must not unwind through libcurl's
  // C code: it becomes the request's failure reason, and the callback returns 0, which makes
  // the request fail the normal way.
  template <typename Body>
  size_t RunCallback(Body&& body) noexcept {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      failureReason = u"Out of memory";
    } catch (const std::exception& error) {
      failureReason = platform::Utf8ToUtf16(error.what());
    }
    file.Abandon();
    return 0;
  }
  // The entry whose data is being transferred, or nullptr before any file transfer.
  const File* Current() const;
  bool StopRequested() const { return Terminated(); }

  // Settings, copied from DownloadSettings.
  std::u16string address;
  std::u16string folder;
  bool startJobFlag = false;
  bool fullCheck = false;
  UiSink* sink = nullptr;
  platform::LockedTextList* texts = nullptr;
  bool noVerifyPeer = false;
  bool noVerifyHost = false;
  std::string caFile;
  SelfReplacement selfReplacement = SelfReplacement::Script;

  TaskbarProgress* const& taskbar;
  double& stamp;
  int64_t lastTick = 0;
  int64_t nowTick = 0;
  int64_t tickFrequency = 0;
  bool buttonsEnabled = false;

  // The file transfer: `current` indexes `currentList`, the work list being fetched.
  WorkList* currentList = nullptr;
  size_t current = 0;
  int bzStatus = BZ_OK;
  // The file being written, under its temporary name until it is whole and verified.
  platform::ReplacementFile file;
  // The data of the current entry is unpacked and checked but not written: its path was refused.
  bool discarding = false;
  std::string url;
  std::string listStream;
  int64_t received = 0;
  int64_t totalSize = 0;
  int64_t receivedAtLastTick = 0;
  bool lastDigestOk = false;
  // False once a downloaded file could not be put in place in this job's download: it did not
  // match its digest, its path was refused, or the rename failed.
  bool allFilesPlaced = true;
  // Why the last request failed, in words: set by a callback that aborted it, or libcurl's
  // own description. Empty before a request.
  std::u16string failureReason;
  char curlError[CURL_ERROR_SIZE] = {};
  UiState ui;

  // The shared HTTP handle, the decoder of file replies and the digest of the file being
  // written. `received` was `replyStart` when the current reply began.
  CURL* http = nullptr;
  ParallelBz2Decoder decoder{platform::CPUCount()};
  int64_t replyStart = 0;
  MD5_CTX md5{};
  // The last queued check position, and whether a call to show it is on its way.
  std::atomic<int64_t> queuedCheckProgress{0};
  std::atomic<bool> checkProgressPosted{false};
  // The bare name of the running launcher, whose download goes to name + ".new"; empty when the
  // launcher file is replaced in place.
  std::u16string launcherName;
  // Temporary names are the final path followed by this suffix (chosen against the list).
  std::string temporarySuffix = kDefaultTemporarySuffix;
  // Where the job may write; set when the job starts.
  InstallationBounds installation;

 protected:
  void Execute() override;

 private:
  void RunJob();
  void FinalSteps();
  // The box that tells the player that another updater holds the folder.
  void ReportFolderBusy(int code) const;
};

// Points the job's `current` at the first entry of `list` while it lives, and at nothing
// afterwards, so that the job never keeps a position in a list that is gone.
class CurrentListScope {
 public:
  CurrentListScope(TDownloaderThread& job, WorkList& list) : job_(job) {
    job_.currentList = &list;
    job_.current = 0;
  }
  ~CurrentListScope() { job_.currentList = nullptr; }
  CurrentListScope(const CurrentListScope&) = delete;
  CurrentListScope& operator=(const CurrentListScope&) = delete;

 private:
  TDownloaderThread& job_;
};

}  // namespace orvalis::update
