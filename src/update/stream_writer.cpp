#include "update/stream_writer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/downloader_thread.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/progress.h"

namespace orvalis::update {
namespace {

// How much of a server's text a failure reason quotes.
constexpr size_t kQuotedText = 200;

std::mutex gServerTextMutex;
std::u16string gLastServerText;

void StartDigest(TDownloaderThread& job) {
  if (MD5_Init(&job.md5) != 1) platform::FatalInternalError("MD5_Init failed");
}

void ShowStatusOfCurrent(TDownloaderThread& job) {
  const File& entry = *job.Current();
  job.SetStatusText(job.StatusText(4) + entry.path).SetFilePosition(0).SetFileMax(entry.size);
}

// A file that the system reports busy is what the "FILE IN USE!" text speaks of.
bool IsBusy(int code) { return code == EBUSY || code == ETXTBSY; }

// Why a file could not be written or put in place: the path and the system's words, after the
// "FILE IN USE!" text when the file is busy.
void ShowFileError(TDownloaderThread& job, const std::u16string& path, int code,
                   const std::u16string& more = u"") {
  std::u16string text = FileErrorText(path, code) + more;
  if (IsBusy(code)) text = job.StatusText(16) + u"\n\n" + text;
  job.failureReason = platform::Utf8ToUtf16(platform::ErrorDescription(code));
  platform::ShowMessageBox(text, ErrorCodeCaption(code), platform::MessageIcon::Error);
}

// Opens the temporary file of `entry`, which goes to `finalName` once verified. A path whose
// folder leads outside the installation is refused: its data is then unpacked and checked but
// not written, and the file counts as not placed. False when the file cannot be created.
bool OpenOutput(TDownloaderThread& job, const File& entry, const std::string& finalName) {
  job.discarding = false;
  if (!job.installation.Contains(LocalFolderOf(finalName))) {
    job.discarding = true;
    job.allFilesPlaced = false;
    platform::ShowMessageBox(
        entry.path + u"\nThis path leads outside the game folder; the file is not written.",
        u"Unable to download...", platform::MessageIcon::Error);
    return true;
  }
  if (job.file.Create(finalName, finalName + job.temporarySuffix)) {
    if (entry.executable) job.file.MakeExecutable();
    return true;
  }
  ShowFileError(job, entry.path, platform::LastErrorCode());
  return false;
}

// Hashes and writes one block of unpacked bytes; false after the box that says why the write
// failed (the temporary file is then removed: the old file stays as it was).
bool WriteBlock(TDownloaderThread& job, const char* block, int64_t produced) {
  MD5_Update(&job.md5, block, static_cast<size_t>(produced));
  if (job.discarding) return true;
  const int64_t written = job.file.Write(block, produced);
  if (written == produced) return true;
  const int code = platform::LastErrorCode();
  job.file.Abandon();
  ShowFileError(job, job.Current()->path, code,
                platform::Widen("\nn = " + std::to_string(written) +
                                ", sizeof(buffer) - strm.avail_out = " + std::to_string(produced)));
  return false;
}

// The start of a download: opens the first output file and shows what arrives.
bool StartDownload(TDownloaderThread& job) {
  // A retried batch that failed at its very first file starts afresh: let go of what the
  // failed attempt left open.
  job.file.Abandon();
  if (!OpenOutput(job, *job.Current(), OutputName(*job.Current(), job.launcherName))) return false;
  StartDigest(job);
  job.SetStatusIndex(-4).SetTransferLabelsVisible(true);
  ShowStatusOfCurrent(job);
  job.SetSpeedText(u"");
  job.Apply();
  job.receivedAtLastTick = 0;
  return true;
}

// Puts a finished file in place when its digest matched; a file that did not match, or whose
// path was refused, never replaces what was there.
void PlaceFinishedFile(TDownloaderThread& job, const File& finished, const Md5Digest& digest) {
  const bool refused = job.discarding;
  job.discarding = false;
  job.lastDigestOk = false;
  if (refused) return;
  if (digest != finished.hash) {
    job.file.Abandon();
    job.allFilesPlaced = false;
    platform::ShowMessageBox(u"Hashes mismatch!", finished.path, platform::MessageIcon::Error);
    return;
  }
  if (!job.file.Commit()) {
    job.allFilesPlaced = false;
    ShowFileError(job, finished.path, platform::LastErrorCode());
    return;
  }
  job.lastDigestOk = true;
}

// One stream has ended: put its file in place, open the next record's file.
AfterStream FinishStream(TDownloaderThread& job) {
  const Md5Digest digest = FinishDigest(job);
  PlaceFinishedFile(job, *job.Current(), digest);

  WorkList& list = *job.currentList;
  do {
    ++job.current;
  } while (job.current + 1 < list.size() && list[job.current].size == 0);
  const File& next = list[job.current];
  if (next.IsTerminator()) return AfterStream::kLast;

  if (!OpenOutput(job, next, LocalPath(next.path))) return AfterStream::kStop;
  StartDigest(job);
  ShowStatusOfCurrent(job);
  return AfterStream::kNext;
}

// The job's files, fed by the decoder in the order of the reply's streams.
class JobFiles : public Bz2Sink {
 public:
  explicit JobFiles(TDownloaderThread& job) : job_(job) {}
  bool Write(const char* data, size_t size) override {
    return WriteBlock(job_, data, static_cast<int64_t>(size));
  }
  AfterStream StreamEnded() override { return FinishStream(job_); }

 private:
  TDownloaderThread& job_;
};

// What the decoder met: text in place of a stream is kept for the batch's message, and the file
// stays open so that a retried batch goes on writing into it; damaged data ends the file.
void ReportFailure(TDownloaderThread& job, const Bz2Failure& failure) {
  job.bzStatus = failure.code;
  if (failure.code == BZ_DATA_ERROR_MAGIC) {
    const std::u16string serverText = platform::Utf8ToUtf16(failure.piece);
    SetLastServerText(serverText);
    job.failureReason = u"The server sent this in place of the file: " +
                        serverText.substr(0, std::min(serverText.find(u'\n'), kQuotedText));
    job.received = job.replyStart + static_cast<int64_t>(failure.taken);
    return;
  }
  job.file.Abandon();
  const File* entry = job.Current();
  const std::u16string path = entry != nullptr && !entry->path.empty() ? entry->path + u"\n" : u"";
  job.failureReason =
      platform::Widen("The data is damaged (bzip2 error " + std::to_string(failure.code) + ").");
  platform::ShowMessageBox(path + platform::Utf8ToUtf16(failure.piece),
                           platform::Widen("BZ_Error: " + std::to_string(failure.code)),
                           platform::MessageIcon::None);
}

// After the decoder has taken a piece or the end of a reply: the bars, or the failure.
bool Show(TDownloaderThread& job, DecodeResult result) {
  if (result == DecodeResult::kStopped) return false;
  if (result == DecodeResult::kFailed) {
    ReportFailure(job, job.decoder.Failure());
    return false;
  }
  job.bzStatus = BZ_OK;
  const auto taken = static_cast<int64_t>(job.decoder.Taken());
  job.received = job.replyStart + taken;
  job.SetTotalPosition(job.received);
  job.SetFilePosition(taken - static_cast<int64_t>(job.decoder.StreamStart()));
  FileProgressStep(job);
  job.Apply();
  return true;
}

// The body of FileWriteCallback.
size_t TakeChunk(TDownloaderThread& job, char* data, size_t n) {
  if (job.StopRequested()) return 0;
  if (job.decoder.Received() == 0) {
    job.replyStart = job.received;
    if (job.received == 0 && !StartDownload(job)) return 0;
  }
  JobFiles files(job);
  return Show(job, job.decoder.Feed(data, n, files)) ? n : 0;
}

// While the request waits for data: hands on the blocks that the workers have finished since the
// last piece arrived, so that a stalled reply still shows and writes all it can.
bool HandOnDecoded(TDownloaderThread& job) {
  if (job.decoder.Received() == 0) return true;
  return job.RunCallback([&]() -> size_t {
    const uint64_t before = job.decoder.Taken();
    JobFiles files(job);
    const DecodeResult result = job.decoder.HandOn(files);
    // Shown only when something moved: libcurl calls this far more often than bytes arrive.
    if (result == DecodeResult::kTaken && job.decoder.Taken() == before) return 1;
    return Show(job, result) ? 1 : 0;
  }) == 1;
}

}  // namespace

std::u16string LastServerText() {
  std::lock_guard lock(gServerTextMutex);
  return gLastServerText;
}

void SetLastServerText(std::u16string text) {
  std::lock_guard lock(gServerTextMutex);
  gLastServerText = std::move(text);
}

CURLcode PerformFileRequest(TDownloaderThread& job, CURL* handle) {
  const CURLcode result = PerformRequest(job, handle, HandOnDecoded);
  if (!FinishReply(job) && result == CURLE_OK) return CURLE_WRITE_ERROR;
  return result;
}

bool FinishReply(TDownloaderThread& job) {
  return job.RunCallback([&]() -> size_t {
    if (job.StopRequested()) {
      job.decoder.Reset();
      return 0;
    }
    JobFiles files(job);
    return Show(job, job.decoder.Finish(files)) ? 1 : 0;
  }) == 1;
}

std::string OutputName(const File& entry, const std::u16string& launcherName) {
  std::string name = LocalPath(entry.path);
  if (!launcherName.empty() && entry.path == launcherName) name += ".new";
  return name;
}

Md5Digest FinishDigest(TDownloaderThread& job) {
  Md5Digest digest{};
  MD5_Final(digest.data(), &job.md5);
  return digest;
}

size_t FileWriteCallback(char* data, size_t size, size_t count, void* userData) {
  auto& job = *static_cast<TDownloaderThread*>(userData);
  return job.RunCallback([&] { return TakeChunk(job, data, size * count); });
}

}  // namespace orvalis::update
