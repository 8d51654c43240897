#pragma once
// The state of a job's transfers, inside the engine: the shared HTTP handle, the entry being
// fetched, its decoder, digest and output file, the byte counts and the progress clock.

#include <curl/curl.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bz2/parallel_bz2.h"
#include "filelist/md5.h"
#include "filelist/temporary_suffix.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "signing/sha256.h"
#include "update/file_placement.h"
#include "update/job_display.h"
#include "update/list_names.h"
#include "update/resume_record.h"

namespace orvalis::update {

// Raised on the job thread when a request ended because the job was asked to stop; the job
// then ends quietly, without boxes or final steps.
struct JobStopped {};

struct TransferState {
  // `owner`: the job's thread, whose stop request ends requests; `display`: where transfers
  // show their progress. Both outlive the state.
  TransferState(const platform::TThread& owner, JobDisplay& display);
  ~TransferState();
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  bool StopRequested() const { return owner.Terminated(); }
  // The entry whose data is being transferred, or nullptr before any file transfer.
  const File* Current() const;

  // The "Unable to download..." box: the path of `entry` (when there is one) and why the request
  // failed.
  void ShowUnableToDownload(const File* entry) const;
  // Status index 3, the "Unable to download..." box about `entry` (the current one by default),
  // status text 3, Apply.
  void ReportFailedRequest();
  void ReportFailedRequest(const File* entry);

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

  const platform::TThread& owner;
  JobDisplay& display;

  // The shared HTTP handle, made when the job starts and freed by its final steps.
  CURL* http = nullptr;
  std::string url;
  // How long a request may go without a byte (the job's setting, taken by PrepareRequest).
  int stallSeconds = 30;
  // Why the last request failed, in words: set by a callback that aborted it, or libcurl's
  // own description. Empty before a request.
  std::u16string failureReason;
  char curlError[CURL_ERROR_SIZE] = {};
  // The body of the list request, and the status of its answer ("404 Not Found").
  std::string listStream;
  std::string listStatusText;
  // The list was signed by a trusted key: every file must match its SHA-256 too.
  bool signedList = false;
  // The publication number of the accepted signed list.
  uint64_t publication = 0;

  // The file transfer: `current` indexes `currentList`, the work list being fetched.
  WorkList* currentList = nullptr;
  size_t current = 0;
  // The decoder of file replies, and the digest of the file being written. `received` was
  // `replyStart` when the current reply began.
  bz2::ParallelBz2Decoder decoder;
  filelist::Md5 md5;
  // Its SHA-256, taken when the entry gives one (a signed list).
  signing::Sha256 sha256;
  int64_t replyStart = 0;
  // The file being written, under its temporary name until it is whole and verified.
  platform::ReplacementFile file;
  // The files this job put in place (never the launcher), for the record of placed files.
  FileSet placedFiles;
  // The data of the current entry is unpacked and checked but not written: its path was refused.
  bool discarding = false;
  // Bytes of the current entry's content written so far.
  int64_t fileWritten = 0;
  // The file being fetched is the new launcher: the status line says "Updating the launcher…".
  bool updatingLauncher = false;
  // False once a downloaded file could not be put in place in this job's download: it did not
  // match its digest, its path was refused, or the rename failed.
  bool allFilesPlaced = true;
  // The bare name of the running launcher, whose download goes to name + ".new"; empty when the
  // launcher file is replaced in place.
  std::u16string launcherName;
  // Temporary names are the final path followed by this suffix (chosen against the list).
  std::string temporarySuffix = filelist::kDefaultTemporarySuffix;
  // Where the job may write; set when the job starts.
  InstallationBounds installation;

  // A large file's own request, which a later attempt may continue where it broke.
  struct LargeFile {
    // The kept part it asked to continue (a Range request), if any.
    std::optional<ResumeRecord> plan;
    // What its record says: the reply's validators, the entry's digests, the last boundary
    // whose output is written (hasBoundary).
    ResumeRecord record;
    bool hasBoundary = false;
    // The reply could not continue the kept part: the file is fetched again from its start.
    bool restart = false;
    // When its record was last written (performance-counter ticks), and the boundary it holds.
    int64_t lastRecordTick = 0;
    uint64_t recordedBit = UINT64_MAX;
    // What the reply's header said.
    long status = 0;
    std::string contentRange;
    int64_t contentLength = -1;
  } large;
  // The object byte at which the current reply begins: the kept part of a continued download.
  int64_t replyOffset = 0;

  // Where the current file's stream began, on the total bar.
  int64_t fileStartReceived = 0;
  // Byte counts and the progress clock (performance-counter ticks).
  int64_t received = 0;
  int64_t totalSize = 0;
  int64_t receivedAtLastTick = 0;
  int64_t lastTick = 0;
  int64_t nowTick = 0;
  int64_t tickFrequency = 0;
};

// Points the transfer's `current` at the first entry of `list` while it lives, and at nothing
// afterwards, so that the job never keeps a position in a list that is gone.
class CurrentListScope {
 public:
  CurrentListScope(TransferState& transfer, WorkList& list) : transfer_(transfer) {
    transfer_.currentList = &list;
    transfer_.current = 0;
  }
  ~CurrentListScope() { transfer_.currentList = nullptr; }
  CurrentListScope(const CurrentListScope&) = delete;
  CurrentListScope& operator=(const CurrentListScope&) = delete;

 private:
  TransferState& transfer_;
};

}  // namespace orvalis::update
