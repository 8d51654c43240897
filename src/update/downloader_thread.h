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
#include "platform/text_list.h"
#include "platform/thread.h"
#include "update/file_record.h"
#include "update/ui_sink.h"

namespace orvalis::update {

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
  // The "Unable to download..." box naming the current entry (empty text when none).
  void ShowUnableToDownload() const;
  // Status index 3, the "Unable to download..." box, status text 3, Apply.
  void ReportFailedRequest();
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
  platform::FileHandle file;
  std::string url;
  std::string listStream;
  int64_t received = 0;
  int64_t totalSize = 0;
  int64_t receivedAtLastTick = 0;
  bool lastDigestOk = false;
  // False once a downloaded file did not match its digest in this job's download.
  bool digestsMatched = true;
  UiState ui;

  // The shared HTTP handle, the decompressor and the digest of the file being written.
  CURL* http = nullptr;
  bz_stream strm{};
  bool decompressing = false;
  MD5_CTX md5{};
  // The last queued check position, and whether a call to show it is on its way.
  std::atomic<int64_t> queuedCheckProgress{0};
  std::atomic<bool> checkProgressPosted{false};
  // The bare name of the running launcher, whose download goes to name + ".new"; empty when the
  // launcher file is replaced in place.
  std::u16string launcherName;

 protected:
  void Execute() override;

 private:
  void RunJob();
  void FinalSteps();
};

}  // namespace orvalis::update
