#include "update/stream_writer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/progress.h"
#include "update/signed_list.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

using bz2::AfterStream;
using bz2::Bz2Failure;
using bz2::DecodeResult;

// How much of a server's text a failure reason quotes.
constexpr size_t kQuotedText = 200;

std::mutex gServerTextMutex;
std::u16string gLastServerText;

// A reply is judged by its status as soon as it is known: an error status with no body is the
// server's answer (an outage, a range it cannot serve), not a connection that broke before the
// data came, so it is not tried again as one. The failure reason names the status.
bool IsEmptyErrorReply(HttpSession& session, CURL* handle) {
  long status = 0;
  curl_off_t body = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &body);
  if (status < 400 || body != 0) return false;
  session.failureReason =
      platform::Widen("The server answered " + std::to_string(status) + " and sent nothing.");
  return true;
}

void ShowStatusOfCurrent(TransferState& transfer) {
  const File& entry = *transfer.Current();
  if (transfer.output.updatingLauncher) {
    transfer.display.SetStatus(TextId::kUpdatingLauncher);
  } else {
    transfer.display.SetStatus(TextId::kDownloadingFile, ShownPath(entry.path));
  }
  transfer.display.SetFilePosition(0).SetFileMax(entry.size);
}

// A file that the system reports busy is what the "FILE IN USE!" text speaks of.
bool IsBusy(int code) { return code == EBUSY || code == ETXTBSY; }

// Why a file could not be written or put in place: the path and the system's words, after the
// "FILE IN USE!" text when the file is busy.
void ShowFileError(JobDisplay& display, HttpSession& session, const std::u16string& path,
                   int code) {
  std::u16string text = FileErrorText(ShownPath(path), code);
  if (IsBusy(code)) text = display.Text(TextId::kFileInUse) + u"\n\n" + text;
  session.failureReason = platform::Utf8ToUtf16(platform::ErrorDescription(code));
  display.ShowBox(text, kCannotWriteCaption, platform::MessageIcon::Error);
}

// Opens the temporary file of `entry`, which goes to `finalName` once verified. A path whose
// folder leads outside the installation is refused: its data is then unpacked and checked but
// not written, and the file counts as not placed. False when the file cannot be created.
bool OpenOutput(TransferState& transfer, const File& entry, const std::string& finalName) {
  transfer.output.discarding = false;
  transfer.output.fileWritten = 0;
  if (!transfer.output.installation.Contains(LocalFolderOf(finalName))) {
    transfer.output.discarding = true;
    transfer.output.allFilesPlaced = false;
    transfer.display.ShowBox(
        ShownPath(entry.path) +
            u"\nThis path leads outside the game folder; the file is not written.",
        u"Unable to download...", platform::MessageIcon::Error);
    return true;
  }
  if (transfer.output.file.Create(finalName, finalName + transfer.output.temporarySuffix)) {
    if (entry.executable) transfer.output.file.MakeExecutable();
    return true;
  }
  ShowFileError(transfer.display, transfer.session, entry.path, platform::LastErrorCode());
  return false;
}

// The space a file whose list gives no length must leave free on its disk: 1 % of the disk, at
// most 256 MiB.
int64_t SpaceToLeave(int64_t diskSize) {
  return std::min<int64_t>(int64_t{256} << 20, diskSize / 100);
}

// A stream that unpacks to more than its entry allows is stopped before it fills the disk: past
// the list's length (the data cannot match its digest), or, when the list gives none, where the
// disk would keep less than SpaceToLeave. False after the box that says so; the temporary file
// is removed and nothing is put in place.
bool StaysWithinBounds(TransferState& transfer, int64_t produced) {
  const File& entry = *transfer.Current();
  transfer.output.fileWritten += produced;
  if (entry.length >= 0) {
    if (transfer.output.fileWritten <= entry.length) return true;
    transfer.output.file.Abandon();
    transfer.output.allFilesPlaced = false;
    transfer.session.failureReason = platform::Widen("The data is longer than the list says (" +
                                                     std::to_string(entry.length) + " bytes).");
    transfer.display.ShowBox(u"Hashes mismatch!", ShownPath(entry.path),
                             platform::MessageIcon::Error);
    return false;
  }
  if (transfer.output.discarding) return true;
  const platform::DiskSpace space = platform::SpaceOf(LocalFolderOf(LocalPath(entry.path)));
  const int64_t leave = SpaceToLeave(space.total);
  if (space.total == 0 || space.available - produced >= leave) return true;
  transfer.output.file.Abandon();
  const std::string amount = leave >= (1 << 20) ? std::to_string(leave >> 20) + " MiB"
                                                : std::to_string(leave >> 10) + " KiB";
  transfer.session.failureReason =
      platform::Widen("The disk would keep less than " + amount +
                      " free; the file is not written (the list does not give its length).");
  transfer.display.ShowBox(ShownPath(entry.path) + u"\n" + transfer.session.failureReason,
                           kCannotWriteCaption, platform::MessageIcon::Error);
  return false;
}

// The start of a download: opens the first output file and shows what arrives.
bool StartDownload(TransferState& transfer) {
  // A retried batch that failed at its very first file starts afresh: let go of what the
  // failed attempt left open.
  transfer.output.file.Abandon();
  if (!OpenCurrentOutput(transfer, OutputName(*transfer.Current(), transfer.output.launcherName))) {
    return false;
  }
  transfer.display.SetTransferLabelsVisible(true);
  transfer.display.SetSpeedText(u"");
  transfer.display.Apply();
  transfer.bytes.receivedAtLastTick = 0;
  return true;
}

// One stream has ended: put its file in place, open the next record's file.
AfterStream FinishStream(FileRequest& request) {
  TransferState& transfer = request.transfer;
  const Md5Digest digest = transfer.output.md5.Finish();
  const Placement placement =
      PlaceFinishedFile(transfer, *transfer.Current(), digest, transfer.output.sha256.Finish());
  request.reply.lastFilePlaced = placement == Placement::kPlaced;
  if (placement == Placement::kRefused) {
    request.reply.refusedBySignature = true;
    return AfterStream::kStop;
  }

  WorkList& list = *transfer.cursor.currentList;
  do {
    ++transfer.cursor.current;
  } while (transfer.cursor.current + 1 < list.size() && list[transfer.cursor.current].size == 0);
  ++request.reply.filesCompleted;
  const File& next = list[transfer.cursor.current];
  if (next.IsTerminator()) return AfterStream::kLast;
  transfer.bytes.fileStartReceived =
      transfer.decoding.replyStart + static_cast<int64_t>(transfer.decoding.decoder.Taken());
  if (!request.hooks.NextFileInThisReply()) return AfterStream::kNext;

  if (!OpenCurrentOutput(transfer, LocalPath(next.path))) return AfterStream::kStop;
  return AfterStream::kNext;
}

// The job's files, fed by the decoder in the order of the reply's streams.
class JobFiles : public bz2::Bz2Sink {
 public:
  explicit JobFiles(FileRequest& request) : request_(request) {}
  bool Write(const char* data, size_t size) override {
    return WriteUnpacked(request_.transfer, data, static_cast<int64_t>(size));
  }
  AfterStream StreamEnded() override { return FinishStream(request_); }

 private:
  FileRequest& request_;
};

// What the decoder met: text in place of a stream is kept for the batch's message, and the file
// stays open so that a retried batch goes on writing into it; damaged data ends the file.
void ReportFailure(FileRequest& request, const Bz2Failure& failure) {
  TransferState& transfer = request.transfer;
  request.reply.decoderStatus = failure.code;
  if (failure.code == BZ_DATA_ERROR_MAGIC) {
    SetLastServerText(platform::Utf8ToUtf16(failure.piece));
    transfer.session.failureReason =
        u"The server sent this in place of the file: " + QuotedServerBytes(failure.piece);
    transfer.bytes.received = transfer.decoding.replyStart + static_cast<int64_t>(failure.taken);
    return;
  }
  transfer.output.file.Abandon();
  // Bytes after the reply's last stream are named with the file that stream carried; damaged
  // data with the file it was to become.
  const bool moreAfterLast = failure.code == BZ_PARAM_ERROR && transfer.cursor.current > 0;
  const File* entry = moreAfterLast ? &(*transfer.cursor.currentList)[transfer.cursor.current - 1]
                                    : transfer.Current();
  const std::u16string path =
      entry != nullptr && !entry->path.empty() ? ShownPath(entry->path) + u"\n" : u"";
  transfer.session.failureReason = moreAfterLast
                                       ? kMoreAfterFile + QuotedServerBytes(failure.piece)
                                       : platform::Widen("The data is damaged (bzip2 error " +
                                                         std::to_string(failure.code) + ").");
  // A mirror's damaged data is no word of the publisher's: the next source is asked, quietly.
  if (transfer.session.OnMirror()) return;
  transfer.display.ShowBox(path + transfer.session.failureReason,
                           platform::Widen("BZ_Error: " + std::to_string(failure.code)),
                           platform::MessageIcon::None);
}

// After the decoder has taken a piece or the end of a reply: the bars, or the failure.
bool Show(FileRequest& request, DecodeResult result) {
  TransferState& transfer = request.transfer;
  if (result == DecodeResult::kStopped) return false;
  if (result == DecodeResult::kFailed) {
    ReportFailure(request, transfer.decoding.decoder.Failure());
    return false;
  }
  request.reply.decoderStatus = BZ_OK;
  const auto taken = static_cast<int64_t>(transfer.decoding.decoder.Taken());
  transfer.bytes.received = transfer.decoding.replyStart + taken;
  transfer.display.SetTotalPosition(transfer.bytes.received);
  transfer.display.SetFilePosition(transfer.decoding.replyOffset + taken -
                                   static_cast<int64_t>(transfer.decoding.decoder.StreamStart()));
  FileProgressStep(transfer.bytes, transfer.display);
  request.hooks.OutputHandedOn(transfer);
  transfer.display.Apply();
  return true;
}

// The body of FileWriteCallback.
size_t TakeChunk(FileRequest& request, char* data, size_t n) {
  TransferState& transfer = request.transfer;
  if (transfer.StopRequested()) return 0;
  if (transfer.decoding.decoder.Received() == 0) {
    if (!request.hooks.BeginReply(transfer)) return 0;
    transfer.decoding.replyStart = transfer.bytes.received;
  }
  JobFiles files(request);
  const bool taken = request.hooks.ForEachEntryPart(data, n, [&](const char* part, size_t size) {
    return Show(request, transfer.decoding.decoder.Feed(part, size, files));
  });
  return taken ? n : 0;
}

// While the request waits for data: hands on the blocks that the workers have finished since the
// last piece arrived, so that a stalled reply still shows and writes all it can.
bool HandOnDecoded(FileRequest& request) {
  TransferState& transfer = request.transfer;
  if (transfer.decoding.decoder.Received() == 0) return true;
  return transfer.RunCallback([&]() -> size_t {
    const uint64_t before = transfer.decoding.decoder.Taken();
    JobFiles files(request);
    const DecodeResult result = transfer.decoding.decoder.HandOn(files);
    // Shown only when something moved: libcurl calls this far more often than bytes arrive.
    // A stalled reply's record still catches up with what was written.
    if (result == DecodeResult::kTaken && transfer.decoding.decoder.Taken() == before) {
      request.hooks.OutputHandedOn(transfer);
      return 1;
    }
    return Show(request, result) ? 1 : 0;
  }) == 1;
}

}  // namespace

// Hashes and writes one block of unpacked bytes; false after the box that says why the write
// failed (the temporary file is then removed: the old file stays as it was).
bool WriteUnpacked(TransferState& transfer, const char* block, int64_t produced) {
  if (!StaysWithinBounds(transfer, produced)) return false;
  transfer.output.md5.Update(block, static_cast<size_t>(produced));
  if (transfer.Current()->sha256)
    transfer.output.sha256.Update(block, static_cast<size_t>(produced));
  return WriteUndigested(transfer, block, produced);
}

bool WriteUndigested(TransferState& transfer, const char* block, int64_t produced) {
  if (transfer.output.discarding) return true;
  if (transfer.output.file.Write(block, produced) == produced) return true;
  const int code = platform::LastErrorCode();
  transfer.output.file.Abandon();
  ShowFileError(transfer.display, transfer.session, transfer.Current()->path, code);
  return false;
}

// Puts a finished file in place when its digests matched; a file that did not match, or whose
// path was refused, never replaces what was there.
Placement PlaceFinishedFile(TransferState& transfer, const File& finished, const Md5Digest& digest,
                            const signing::Sha256Digest& sha256) {
  const bool refused = transfer.output.discarding;
  transfer.output.discarding = false;
  if (refused) return Placement::kNotPlaced;
  const bool matches = digest == finished.hash && (!finished.sha256 || sha256 == *finished.sha256);
  if (!matches && transfer.session.OnMirror()) {
    // A mirror's word is not the publisher's: the file is fetched again from the next source.
    transfer.output.file.Abandon();
    transfer.output.mismatchedOnMirror.push_back(finished);
    return Placement::kNotPlaced;
  }
  if (finished.sha256 && (digest != finished.hash || sha256 != *finished.sha256)) {
    transfer.output.file.Abandon();
    RefuseFileContent(transfer.output, transfer.display, finished);
    return Placement::kRefused;
  }
  if (digest != finished.hash) {
    transfer.output.file.Abandon();
    transfer.output.allFilesPlaced = false;
    transfer.display.ShowBox(u"Hashes mismatch!", ShownPath(finished.path),
                             platform::MessageIcon::Error);
    return Placement::kNotPlaced;
  }
  if (!transfer.output.file.Commit()) {
    transfer.output.allFilesPlaced = false;
    ShowFileError(transfer.display, transfer.session, finished.path, platform::LastErrorCode());
    return Placement::kNotPlaced;
  }
  if (!transfer.output.updatingLauncher) {
    File placed;
    placed.path = finished.path;
    transfer.output.placedFiles.insert(std::move(placed));
  }
  return Placement::kPlaced;
}

std::u16string QuotedServerBytes(std::string_view bytes) {
  std::string line(bytes.substr(0, std::min(bytes.find('\n'), kQuotedText)));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '.';
  }
  return platform::Utf8ToUtf16(line);
}

std::u16string LastServerText() {
  std::lock_guard lock(gServerTextMutex);
  return gLastServerText;
}

void SetLastServerText(std::u16string text) {
  std::lock_guard lock(gServerTextMutex);
  gLastServerText = std::move(text);
}

FileReply PerformFileRequest(TransferState& transfer, CURL* handle, ReplyHooks& hooks) {
  FileRequest request{transfer, hooks, {}};
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
  request.reply.result = PerformRequest(transfer, handle, [&] { return HandOnDecoded(request); });
  if (request.reply.result == CURLE_OK && IsEmptyErrorReply(transfer.session, handle)) {
    transfer.decoding.decoder.Reset();
    request.reply.result = CURLE_HTTP_RETURNED_ERROR;
    return request.reply;
  }
  if (!FinishReply(request) && request.reply.result == CURLE_OK) {
    request.reply.result = CURLE_WRITE_ERROR;
  }
  return request.reply;
}

bool FinishReply(FileRequest& request) {
  TransferState& transfer = request.transfer;
  return transfer.RunCallback([&]() -> size_t {
    if (transfer.StopRequested()) {
      transfer.decoding.decoder.Reset();
      return 0;
    }
    JobFiles files(request);
    return Show(request, transfer.decoding.decoder.Finish(files)) ? 1 : 0;
  }) == 1;
}

bool StreamedFiles::BeginReply(TransferState& transfer) {
  if (transfer.bytes.received == 0) {
    transfer.bytes.fileStartReceived = 0;
    return StartDownload(transfer);
  }
  if (!transfer.output.file.IsOpen() && !transfer.output.discarding) {
    // The first batch after the large files, or a batch sent again after a break.
    transfer.bytes.fileStartReceived = transfer.bytes.received;
    return OpenCurrentOutput(transfer, LocalPath(transfer.Current()->path));
  }
  return true;
}

bool OpenCurrentOutput(TransferState& transfer, const std::string& finalName) {
  if (!OpenOutput(transfer, *transfer.Current(), finalName)) return false;
  transfer.output.md5.Restart();
  transfer.output.sha256.Restart();
  transfer.decoding.replyOffset = 0;
  ShowStatusOfCurrent(transfer);
  return true;
}

void DropCurrentFile(FileOutput& output, ByteCounters& bytes, JobDisplay& display) {
  output.file.Abandon();
  output.discarding = false;
  bytes.received = bytes.fileStartReceived;
  display.SetTotalPosition(bytes.received);
}

std::string TemporaryPathOf(const FileOutput& output, const File& entry) {
  return OutputName(entry, output.launcherName) + output.temporarySuffix;
}

std::string OutputName(const File& entry, const std::u16string& launcherName) {
  std::string name = LocalPath(entry.path);
  if (!launcherName.empty() && entry.path == launcherName) name += ".new";
  return name;
}

size_t FileWriteCallback(char* data, size_t size, size_t count, void* userData) {
  auto& request = *static_cast<FileRequest*>(userData);
  return request.transfer.RunCallback([&] { return TakeChunk(request, data, size * count); });
}

}  // namespace orvalis::update
