#include "update/large_file_download.h"

#include <charconv>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/object_sources.h"
#include "update/path_warning.h"
#include "update/progress.h"
#include "update/range_request.h"
#include "update/resume_record.h"
#include "update/retry.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

// A record is a few hundred bytes; anything much larger is no record of ours.
constexpr int64_t kLargestRecord = 4096;
constexpr int64_t kHashPiece = int64_t{1} << 20;

// One header line of a large file's reply: the status and the lines that say what the reply
// holds and which object it comes from.
void NoteHeader(LargeFileState& large, std::string_view line) {
  if (const std::optional<long> status = StatusLineCode(line)) {
    // A new answer (after a "100 Continue", say): forget what an earlier one said.
    large.status = *status;
    large.contentRange.clear();
    large.contentLength = -1;
    large.record.etag.clear();
    large.record.lastModified.clear();
  } else if (auto etag = HeaderLineValue(line, "etag")) {
    // A weak validator cannot vouch for bytes: only a strong one continues a download.
    if (etag->compare(0, 2, "W/") != 0) large.record.etag = std::move(*etag);
  } else if (auto modified = HeaderLineValue(line, "last-modified")) {
    large.record.lastModified = std::move(*modified);
  } else if (auto range = HeaderLineValue(line, "content-range")) {
    large.contentRange = std::move(*range);
  } else if (auto length = HeaderLineValue(line, "content-length")) {
    std::from_chars(length->data(), length->data() + length->size(), large.contentLength);
  }
}

// libcurl header callback of a large file's request.
size_t LargeFileHeader(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<TransferState*>(userData);
  return transfer.RunCallback([&] {
    NoteHeader(transfer.large, std::string_view(data, size * count));
    return size * count;
  });
}

// A record may continue a download only when its object's validators can tell a changed object
// and its length is known.
bool CanContinue(const ResumeRecord& record) {
  return (!record.etag.empty() || !record.lastModified.empty()) && record.objectLength > 0;
}

// The object byte where a continuation of `record` starts: the one that holds its boundary.
int64_t ContinueFrom(const ResumeRecord& record) {
  return static_cast<int64_t>(record.boundary.bit / 8);
}

// The kept part of `entry` that a request to `url` may continue: its record, when it speaks of
// the same object and the same entry and its file holds the output it vouches for. A record that
// does not is removed (the file is then made afresh).
std::optional<ResumeRecord> PlanToContinue(const File& entry, const std::string& url,
                                           const std::string& temporaryPath) {
  const std::string recordPath = RecordPathOf(temporaryPath);
  if (!platform::IsPlainFile(recordPath)) return std::nullopt;
  std::optional<ResumeRecord> record;
  {
    platform::FileHandle file = platform::OpenForReading(recordPath);
    std::string text;
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size > 0 && size <= kLargestRecord && file.ReadAt(0, static_cast<uint64_t>(size), text)) {
      record = ParseRecord(text);
    }
  }
  int64_t kept = -1;
  if (platform::IsPlainFile(temporaryPath)) {
    const platform::FileHandle file = platform::OpenForReading(temporaryPath);
    if (file.IsOpen()) kept = file.Size();
  }
  const bool usable =
      record && record->url == url && record->md5 == Md5Text(entry) &&
      record->sha256 == Sha256Text(entry) && CanContinue(*record) &&
      ContinueFrom(*record) < record->objectLength &&
      static_cast<int64_t>(record->boundary.output) <= kept &&
      (entry.length < 0 || static_cast<int64_t>(record->boundary.output) <= entry.length);
  if (usable) return record;
  platform::RemoveFile(recordPath);
  return std::nullopt;
}

// The answer continues `plan`: a part of the same object from the byte asked for.
bool ContinuesPlan(const LargeFileState& large, const ResumeRecord& plan) {
  const std::string expected =
      ContentRangeOf(ContinueFrom(plan), plan.objectLength - 1, plan.objectLength);
  const bool sameObject = !plan.etag.empty() ? large.record.etag == plan.etag
                                             : large.record.lastModified == plan.lastModified;
  return large.status == 206 && large.contentRange == expected && sameObject;
}

// Opens the kept part of the current entry and takes its output into the digests once, from
// the file; the decoder continues the stream at the plan's boundary. False when the file
// cannot be continued.
bool ContinueKeptPart(TransferState& transfer, const ResumeRecord& plan) {
  const File& entry = *transfer.Current();
  const std::string finalName = OutputName(entry, transfer.output.launcherName);
  const auto kept = static_cast<int64_t>(plan.boundary.output);
  if (!transfer.output.installation.Contains(LocalFolderOf(finalName)) ||
      !transfer.output.file.Continue(finalName, TemporaryPathOf(transfer.output, entry), kept)) {
    return false;
  }
  if (entry.executable) transfer.output.file.MakeExecutable();
  transfer.output.discarding = false;
  transfer.output.md5.Restart();
  transfer.output.sha256.Restart();
  std::string piece(static_cast<size_t>(kHashPiece), '\0');
  for (int64_t at = 0; at < kept;) {
    const int64_t read = transfer.output.file.ReadAt(static_cast<uint64_t>(at), piece.data(),
                                                     std::min(kHashPiece, kept - at));
    if (read <= 0) return false;
    transfer.output.md5.Update(piece.data(), static_cast<size_t>(read));
    if (entry.sha256) transfer.output.sha256.Update(piece.data(), static_cast<size_t>(read));
    at += read;
  }
  transfer.output.fileWritten = kept;
  transfer.decoding.replyOffset = ContinueFrom(plan);
  transfer.large.record.objectLength = plan.objectLength;
  transfer.decoding.decoder.ResumeAt(plan.boundary);
  transfer.large.record.boundary = plan.boundary;
  transfer.large.hasBoundary = true;
  return true;
}

// A broken download is kept when it may be continued and holds output to keep: a whole block.
bool WorthKeeping(const LargeFileState& large) {
  return large.hasBoundary && large.record.boundary.output > 0 && CanContinue(large.record);
}

// Writes the record of the file being fetched, once the output it vouches for is on the disk;
// true when it was written. Nothing is written for a reply without validators (nothing could
// tell a changed object) or before the first whole block.
bool WriteRecord(FileOutput& output, const LargeFileState& large) {
  if (!output.file.IsOpen() || !WorthKeeping(large)) return false;
  if (!output.file.Flush()) return false;
  try {
    platform::WriteWholeFile(RecordPathOf(output.file.TemporaryPath()), RecordText(large.record),
                             0644, output.temporarySuffix);
    return true;
  } catch (const std::exception&) {
    // The record before this one, if any, still vouches for an earlier boundary.
    return false;
  }
}

// A reply that broke: its file and record stay for the next attempt when they may be continued,
// and go otherwise. A request that never opened the file leaves the kept part as it was.
void KeepForLater(FileOutput& output, const LargeFileState& large) {
  if (!output.file.IsOpen()) return;
  if (WriteRecord(output, large)) {
    output.file.Keep();
    return;
  }
  platform::RemoveFile(RecordPathOf(output.file.TemporaryPath()));
  output.file.Abandon();
}

// Whether the folder of `entry`'s file lies inside the installation once its links are
// followed: only then may its kept part and record be read, continued or removed. A folder
// moved out and left as a link holds files that are not ours.
bool KeptPartIsInside(FileOutput& output, const File& entry) {
  return output.installation.Contains(LocalFolderOf(OutputName(entry, output.launcherName)));
}

void ForgetKeptPart(FileOutput& output, const File& entry) {
  output.file.Abandon();
  if (!KeptPartIsInside(output, entry)) return;
  const std::string temporaryPath = TemporaryPathOf(output, entry);
  platform::RemoveFile(RecordPathOf(temporaryPath));
  platform::RemoveFile(temporaryPath);
}

// At the reply's first byte: opens the output, continuing the kept part when the reply continues
// it; false aborts the request.
bool BeginLargeFileReply(TransferState& transfer) {
  LargeFileState& large = transfer.large;
  if (large.plan) {
    if (ContinuesPlan(large, *large.plan)) {
      if (ContinueKeptPart(transfer, *large.plan)) return true;
      large.restart = true;
      transfer.session.failureReason = u"The kept part of this file could not be read.";
      return false;
    }
    if (large.status != 200) {
      // Another part, another object, or no part at all: ask again for the whole file.
      large.restart = true;
      transfer.session.failureReason = u"The server could not continue this file.";
      return false;
    }
    // The whole object, as a server without ranges sends it, or a changed one: from its start,
    // and the record of the kept part goes with it.
    platform::RemoveFile(RecordPathOf(TemporaryPathOf(transfer.output, *transfer.Current())));
    large.plan.reset();
    transfer.bytes.received = transfer.bytes.fileStartReceived;
  }
  const bool opened =
      OpenCurrentOutput(transfer, OutputName(*transfer.Current(), transfer.output.launcherName));
  if (opened) large.record.objectLength = large.contentLength;
  return opened;
}

// The record being written in the background has ended (waiting for it when it has not).
void FinishBackgroundRecord(LargeFileState& large) {
  if (const std::optional<uint64_t> recorded = large.background.Wait()) {
    large.recordedBit = *recorded;
  }
}

// After output was handed on, and while the reply waits: the record follows the last boundary,
// and is written (after the output it vouches for is on the disk) at most once a second, on a
// thread of its own.
void NoteBoundary(TransferState& transfer) {
  LargeFileState& large = transfer.large;
  bz2::BlockBoundary boundary;
  if (transfer.decoding.decoder.LastBoundary(&boundary)) {
    boundary.bit += static_cast<uint64_t>(transfer.decoding.replyOffset) * 8;
    large.record.boundary = boundary;
    large.hasBoundary = true;
  }
  if (large.background.Running()) return;
  FinishBackgroundRecord(large);
  if (!large.hasBoundary || large.record.boundary.bit == large.recordedBit) return;
  const int64_t now = platform::QueryPerformanceCounter();
  if (now - large.lastRecordTick < transfer.bytes.tickFrequency) return;
  large.lastRecordTick = now;
  FileOutput& output = transfer.output;
  if (!output.file.IsOpen() || !WorthKeeping(large)) return;
  // The output up to the boundary has been written: the flush that the record waits for covers it.
  large.background.Start(output.file.Duplicate(), RecordPathOf(output.file.TemporaryPath()),
                         RecordText(large.record), output.temporarySuffix,
                         large.record.boundary.bit);
}

// A large file's own request: it carries only its file's stream, which may continue a kept part.
class LargeFileReply : public ReplyHooks {
 public:
  bool BeginReply(TransferState& transfer) override { return BeginLargeFileReply(transfer); }
  void OutputHandedOn(TransferState& transfer) override { NoteBoundary(transfer); }
  bool NextFileInThisReply() const override { return false; }
};

void ShowRequestStart(TransferState& transfer, const File& entry) {
  JobDisplay& display = transfer.display;
  const std::optional<ResumeRecord>& plan = transfer.large.plan;
  const int64_t keptBytes = plan ? ContinueFrom(*plan) : 0;
  transfer.bytes.received = transfer.bytes.fileStartReceived + keptBytes;
  transfer.bytes.receivedAtLastTick = transfer.bytes.received;
  display.SetTransferLabelsVisible(true);
  if (plan) {
    display.SetStatus(
        TextId::kResumingFile,
        ShownPath(entry.path) + display.Text(TextId::kResumedAt) + AmountText(keptBytes));
  } else if (transfer.output.updatingLauncher) {
    display.SetStatus(TextId::kUpdatingLauncher);
  } else {
    display.SetStatus(TextId::kDownloadingFile, ShownPath(entry.path));
  }
  display.SetFileMax(entry.size)
      .SetFilePosition(keptBytes)
      .SetTotalPosition(transfer.bytes.received);
  display.SetSizeText(
      FileSizeText(transfer.bytes.received, transfer.bytes.totalSize, SizeWordsOf(display)));
  display.SetSpeedText(u"");
  display.Apply();
}

// One request for the current entry, continuing the plan when there is one.
FileReply RequestLargeFile(const JobSettings& settings, TransferState& transfer, CURL* handle) {
  LargeFileState& large = transfer.large;
  PrepareRequest(handle, settings, transfer.session);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, LargeFileHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (large.plan) {
    // The rest of the object, only while it is the same one; a changed object comes whole.
    const ResumeRecord& plan = *large.plan;
    const std::string range = std::to_string(ContinueFrom(plan)) + "-";
    const std::string condition =
        "If-Range: " + (!plan.etag.empty() ? plan.etag : plan.lastModified);
    headers.reset(curl_slist_append(nullptr, condition.c_str()));
    if (!headers) throw std::bad_alloc();
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  }
  // Whatever way the request ends, the record being written in the background has ended before
  // anything else removes, keeps or writes the record again.
  struct RecordFinished {
    LargeFileState& large;
    ~RecordFinished() { FinishBackgroundRecord(large); }
  };
  try {
    LargeFileReply hooks;
    const RecordFinished finished{large};
    return PerformFileRequest(transfer, handle, hooks);
  } catch (const JobStopped&) {
    KeepForLater(transfer.output, transfer.large);
    throw;
  }
}

// Resets what the last request of a large file left, for the next.
void PrepareAttempt(LargeFileState& large, ReplyDecoding& decoding, const File& entry,
                    const std::string& url) {
  large.record = ResumeRecord();
  large.record.url = url;
  large.record.md5 = Md5Text(entry);
  large.record.sha256 = Sha256Text(entry);
  large.hasBoundary = false;
  large.restart = false;
  large.status = 0;
  large.contentRange.clear();
  large.contentLength = -1;
  large.lastRecordTick = platform::QueryPerformanceCounter();
  large.recordedBit = UINT64_MAX;
  decoding.replyOffset = 0;
}

// After a request on a mirror that failed, or whose file did not match the list: the next
// source is taken (true), and the file is fetched from it afresh.
bool LeaveMirror(const JobSettings& settings, TransferState& transfer, CURLcode result,
                 bool arrivedWhole) {
  if (!transfer.session.OnMirror()) return false;
  const bool mismatched = !transfer.output.mismatchedOnMirror.empty();
  if (result == CURLE_OK && arrivedWhole && !mismatched) return false;
  transfer.output.mismatchedOnMirror.clear();
  if (mismatched) transfer.session.failureReason = kMirrorMismatch;
  if (!mismatched && result == CURLE_OK) transfer.session.failureReason = kReplyEndedEarly;
  return TakeNextSource(settings, transfer.session, transfer.display);
}

// Fetches the current entry. Nothing when it arrived; otherwise how the job ends, after the box
// that says why it could not.
std::optional<JobOutcome> FetchLargeFile(const JobSettings& settings, TransferState& transfer,
                                         WorkList& staleSet) {
  const JobOutcome failed = JobOutcome::FailedBy(JobOutcome::Failure::Download);
  const File& entry = staleSet[transfer.cursor.current];
  std::string url = ObjectUrl(settings, transfer.session, entry, TooLongWarning(transfer.display));
  const std::string temporaryPath = TemporaryPathOf(transfer.output, entry);
  transfer.bytes.fileStartReceived = transfer.bytes.received;
  bool restarted = false;
  for (int retry = 0;;) {
    transfer.large.plan = restarted || !KeptPartIsInside(transfer.output, entry)
                              ? std::nullopt
                              : PlanToContinue(entry, url, temporaryPath);
    PrepareAttempt(transfer.large, transfer.decoding, entry, url);
    ShowRequestStart(transfer, entry);
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
      transfer.session.failureReason = u"The network library could not start a request.";
      transfer.ReportFailedRequest();
      return failed;
    }
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> cleanup(handle, curl_easy_cleanup);
    transfer.session.url = url;
    const FileReply reply = RequestLargeFile(settings, transfer, handle);
    const CURLcode result = reply.result;
    // A file that did not match the signed list has been refused in its own box.
    if (reply.refusedBySignature) return JobOutcome::Of(JobOutcome::Kind::Refused);
    const bool fileWasWhole = reply.filesCompleted > 0;
    if (LeaveMirror(settings, transfer, result, fileWasWhole)) {
      ForgetKeptPart(transfer.output, entry);
      transfer.bytes.received = transfer.bytes.fileStartReceived;
      url = ObjectUrl(settings, transfer.session, entry, TooLongWarning(transfer.display));
      restarted = false;
      retry = 0;
      continue;
    }
    if (result == CURLE_OK && fileWasWhole) {
      if (KeptPartIsInside(transfer.output, entry))
        platform::RemoveFile(RecordPathOf(temporaryPath));
      return std::nullopt;
    }
    // An error status without a body: a continuation refused (a 416, say) is asked for whole,
    // as after a refusal with a page; an outage (a 503) ends the download, keeping the part.
    const bool emptyErrorReply = result == CURLE_HTTP_RETURNED_ERROR;
    if (emptyErrorReply && transfer.large.plan && transfer.large.status < 500) {
      transfer.large.restart = true;
    }
    if (transfer.large.restart && !restarted) {
      // The server could not continue the kept part: the whole file, once more.
      restarted = true;
      ForgetKeptPart(transfer.output, entry);
      transfer.bytes.received = transfer.bytes.fileStartReceived;
      continue;
    }
    const bool broken = !fileWasWhole && (result == CURLE_OK || IsBrokenConnection(result));
    if (result == CURLE_OK) transfer.session.failureReason = kReplyEndedEarly;
    if (broken) {
      KeepForLater(transfer.output, transfer.large);
      if (retry < kRetries) {
        PauseBeforeRetry(settings, transfer, entry, ++retry);
        continue;
      }
      transfer.ReportFailedRequest();
      return failed;
    }
    if (!emptyErrorReply) ForgetKeptPart(transfer.output, entry);
    // The file came whole and the reply failed after it: the box names the file asked for.
    if (fileWasWhole && reply.decoderStatus == BZ_DATA_ERROR_MAGIC) {
      transfer.session.failureReason =
          kMoreAfterFile + QuotedServerBytes(platform::Utf16ToUtf8(LastServerText()));
    }
    transfer.ReportFailedRequest(fileWasWhole ? &entry : transfer.Current());
    return failed;
  }
}

// Leaves nothing of the large files' requests behind for the batches.
class LargeFileScope {
 public:
  explicit LargeFileScope(TransferState& transfer) : transfer_(transfer) {}
  ~LargeFileScope() {
    transfer_.large.plan.reset();
    transfer_.decoding.replyOffset = 0;
  }
  LargeFileScope(const LargeFileScope&) = delete;
  LargeFileScope& operator=(const LargeFileScope&) = delete;

 private:
  TransferState& transfer_;
};

}  // namespace

std::optional<JobOutcome> FetchLargeFiles(const JobSettings& settings, TransferState& transfer,
                                          WorkList& staleSet) {
  const LargeFileScope scope(transfer);
  while (staleSet[transfer.cursor.current].size > kSingleFileThreshold) {
    if (auto ended = FetchLargeFile(settings, transfer, staleSet)) return ended;
  }
  return std::nullopt;
}

}  // namespace orvalis::update
