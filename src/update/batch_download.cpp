#include "update/batch_download.h"

#include <memory>
#include <set>

#include "bz2/compress.h"
#include "filelist/path_text.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/large_file_download.h"
#include "update/pack_download.h"
#include "update/patch_download.h"
#include "update/path_warning.h"
#include "update/retry.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

void ShowFinalStatus(JobDisplay& display, TextId id) {
  display.SetStatus(id);
  display.Apply();
}

// Every file arrived; a file that could not be put in place (it did not match its digest, or
// its path was refused) makes the whole download count as failed, so that its stamp is not
// recorded and the next run fetches it again.
JobOutcome ReportDownloadComplete(const FileOutput& output, JobDisplay& display) {
  if (!output.allFilesPlaced) {
    ShowFinalStatus(display, TextId::kUpdateFailed);
    return JobOutcome::FailedBy(JobOutcome::Failure::NotPlaced);
  }
  ShowFinalStatus(display, TextId::kDownloadComplete);
  return JobOutcome::Of(JobOutcome::Kind::Updated);
}

JobOutcome DownloadFailed() { return JobOutcome::FailedBy(JobOutcome::Failure::Download); }
JobOutcome RefusedBySignature() { return JobOutcome::Of(JobOutcome::Kind::Refused); }

// The box of a failed batch. When the server said a file is missing, it shows the name
// ("Missing <name>" becomes the bare name) and the hint about letter case; otherwise it names
// the file that the reply stopped in and why (other text in place of a stream is quoted).
JobOutcome BatchFailure(TransferState& transfer, int decoderStatus) {
  transfer.output.file.Abandon();
  transfer.display.SetStatusIndex(StatusIndex(TextId::kUpdateFailed));
  std::u16string text;
  if (decoderStatus == BZ_DATA_ERROR_MAGIC && LastServerText().compare(0, 7, u"Missing") == 0) {
    std::u16string serverText = LastServerText();
    serverText = serverText.size() < 12 ? u"" : serverText.substr(8, serverText.size() - 12);
    SetLastServerText(serverText);
    text = serverText + u"\n" + transfer.display.Text(TextId::kCaseHint);
  } else {
    // A reply that failed after its last stream (bytes that are no stream) is named with the
    // file that stream carried.
    const File* stoppedIn = transfer.Current();
    if ((stoppedIn == nullptr || stoppedIn->IsTerminator()) && transfer.cursor.current > 0) {
      stoppedIn = &(*transfer.cursor.currentList)[transfer.cursor.current - 1];
    }
    text = (stoppedIn != nullptr ? ShownPath(stoppedIn->path) : u"") + u"\n" +
           transfer.session.failureReason;
  }
  transfer.display.ShowBox(text, u"Unable to download...", platform::MessageIcon::Error);
  transfer.display.SetStatusText(transfer.display.Text(TextId::kUpdateFailed));
  transfer.display.Apply();
  return DownloadFailed();
}

JobOutcome RunBatches(const JobSettings& settings, TransferState& transfer, WorkList& staleSet) {
  std::string batchList;
  transfer.session.url = BatchUrl(settings.address);
  curl_easy_reset(transfer.session.http);
  PrepareRequest(transfer.session.http, settings, transfer.session);
  curl_easy_setopt(transfer.session.http, CURLOPT_POST, 1L);
  StreamedFiles streamed;
  const filelist::TooLongHandler warnTooLong = TooLongWarning(transfer.display);
  std::u16string retryMarker;
  // Where the last broken reply stopped, and how often it was sent again from there.
  size_t brokenAt = SIZE_MAX;
  int retries = 0;

  const size_t terminator = staleSet.size() - 1;
  size_t i = transfer.cursor.current;
  uint32_t batchSum = 0;
  std::string body;
  while (i < terminator) {
    batchSum += static_cast<uint32_t>(staleSet[i].size);
    batchList += filelist::PathToUtf8(staleSet[i].path, warnTooLong) + ".bz2*";
    if (batchSum <= kBatchLimit && batchList.size() < kBatchNamesLimit && i != terminator - 1) {
      ++i;
      continue;
    }
    batchList.pop_back();
    const std::string compressed = bz2::Bz2Compress(batchList.data(), batchList.size(), 9, 0, 0);
    body = "files=" + Escape(compressed);
    curl_easy_setopt(transfer.session.http, CURLOPT_POSTFIELDS, body.c_str());
    const FileReply reply = PerformFileRequest(transfer, transfer.session.http, streamed);
    const CURLcode result = reply.result;
    batchSum = 0;
    batchList.clear();

    if (reply.refusedBySignature) return RefusedBySignature();
    const bool broken = transfer.cursor.current < terminator &&
                        (result == CURLE_OK ? transfer.cursor.current != i + 1
                                            : IsBrokenConnection(result) &&
                                                  reply.decoderStatus != BZ_DATA_ERROR_MAGIC);
    if (broken) {
      // The connection broke or stalled: the batch again, from the file that was arriving.
      if (transfer.cursor.current != brokenAt) retries = 0;
      brokenAt = transfer.cursor.current;
      if (retries < kRetries) {
        DropCurrentFile(transfer.output, transfer.bytes, transfer.display);
        PauseBeforeRetry(settings, transfer, staleSet[transfer.cursor.current], ++retries);
        i = transfer.cursor.current;
        continue;
      }
    }
    if (result != CURLE_OK) {
      const std::u16string& failedAt = staleSet[transfer.cursor.current].path;
      if (reply.decoderStatus == BZ_DATA_ERROR_MAGIC && failedAt != retryMarker) {
        // Text in place of a stream: send the batch again from the file being received.
        retryMarker = failedAt;
        i = transfer.cursor.current;
        continue;
      }
      return BatchFailure(transfer, reply.decoderStatus);
    }
    if (transfer.cursor.current != i + 1) {
      transfer.session.failureReason = kReplyEndedEarly;
      return BatchFailure(transfer, reply.decoderStatus);
    }
    ++i;
  }
  return ReportDownloadComplete(transfer.output, transfer.display);
}

}  // namespace

JobOutcome DownloadFiles(const JobSettings& settings, TransferState& transfer, WorkList& staleSet) {
  if (!CreateFolders(staleSet, transfer.output.installation, transfer.display)) {
    ShowFinalStatus(transfer.display, TextId::kUpdateFailed);
    return DownloadFailed();
  }
  if (staleSet.empty()) {
    ShowFinalStatus(transfer.display, TextId::kUpToDate);
    return JobOutcome::Of(JobOutcome::Kind::UpToDate);
  }
  if (!platform::ForceDirectories(platform::LauncherFolder() +
                                  LocalPath(filelist::FolderPart(settings.folder)))) {
    transfer.display.ShowBox(u"Nie utworzono dla run_custom", u"", platform::MessageIcon::Error);
  }
  transfer.display.SetTaskbarNormal();
  const CurrentListScope scope(transfer, staleSet);
  transfer.bytes.received = 0;
  transfer.output.allFilesPlaced = true;
  transfer.display.SetTotalPosition(0).SetTotalMax(transfer.bytes.totalSize);
  transfer.display.Apply();
  transfer.bytes.lastTick = platform::QueryPerformanceCounter();

  if (auto ended = PatchFiles(settings, transfer, staleSet)) return *ended;
  if (auto ended = FetchLargeFiles(settings, transfer, staleSet)) return *ended;
  if (auto ended = FetchFromPacks(settings, transfer, staleSet)) return *ended;
  return RunBatches(settings, transfer, staleSet);
}

}  // namespace orvalis::update
