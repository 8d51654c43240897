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
#include "update/path_warning.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

void ShowFinalStatus(TransferState& transfer, TextId id) {
  transfer.display.SetStatus(id);
  transfer.display.Apply();
}

// Every file arrived; a file that could not be put in place (it did not match its digest, or
// its path was refused) makes the whole download count as failed, so that its stamp is not
// recorded and the next run fetches it again.
bool ReportDownloadComplete(TransferState& transfer) {
  ShowFinalStatus(transfer,
                  transfer.allFilesPlaced ? TextId::kDownloadComplete : TextId::kUpdateFailed);
  return true;
}

// The box of a failed batch. When the server said a file is missing, it shows the name
// ("Missing <name>" becomes the bare name) and the hint about letter case; otherwise it names
// the file that the reply stopped in and why (other text in place of a stream is quoted).
bool BatchFailure(TransferState& transfer) {
  transfer.file.Abandon();
  transfer.display.SetStatusIndex(StatusIndex(TextId::kUpdateFailed));
  std::u16string text;
  if (transfer.bzStatus == BZ_DATA_ERROR_MAGIC && LastServerText().compare(0, 7, u"Missing") == 0) {
    std::u16string serverText = LastServerText();
    serverText = serverText.size() < 12 ? u"" : serverText.substr(8, serverText.size() - 12);
    SetLastServerText(serverText);
    text = serverText + u"\n" + transfer.display.Text(TextId::kCaseHint);
  } else {
    const File* stoppedIn = transfer.Current();
    text =
        (stoppedIn != nullptr ? ShownPath(stoppedIn->path) : u"") + u"\n" + transfer.failureReason;
  }
  platform::ShowMessageBox(text, u"Unable to download...", platform::MessageIcon::Error);
  transfer.display.SetStatusText(transfer.display.Text(TextId::kUpdateFailed));
  transfer.display.Apply();
  return false;
}

constexpr char16_t kReplyEndedEarly[] = u"The server's reply ended before this file was complete.";

// A request that returned success without delivering the stream it was asked for (a reply
// cut short by the server closing the connection) is a failed request, not a finished file.
bool FetchLargeFiles(const JobSettings& settings, TransferState& transfer, WorkList& staleSet) {
  while (staleSet[transfer.current].size > kSingleFileThreshold) {
    const size_t requested = transfer.current;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
      transfer.failureReason = u"The network library could not start a request.";
      transfer.ReportFailedRequest();
      return false;
    }
    transfer.url = LargeFileUrl(settings.address, staleSet[transfer.current].path);
    PrepareRequest(handle, settings, transfer, FileWriteCallback);
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> cleanup(handle, curl_easy_cleanup);
    const CURLcode result = PerformFileRequest(transfer, handle);
    // A file that did not match the signed list has been refused in its own box.
    if (transfer.refusedBySignature) return false;
    if (result != CURLE_OK || transfer.current == requested) {
      if (result == CURLE_OK) transfer.failureReason = kReplyEndedEarly;
      transfer.file.Abandon();
      // The file came whole and the reply failed after it: the box names the file asked for.
      const bool fileWasWhole = transfer.current != requested;
      if (fileWasWhole && transfer.bzStatus == BZ_DATA_ERROR_MAGIC) {
        transfer.failureReason =
            kMoreAfterFile + QuotedServerBytes(platform::Utf16ToUtf8(LastServerText()));
      }
      transfer.ReportFailedRequest(fileWasWhole ? &staleSet[requested] : transfer.Current());
      return false;
    }
  }
  return true;
}

bool RunBatches(const JobSettings& settings, TransferState& transfer, WorkList& staleSet) {
  std::string batchList;
  transfer.url = BatchUrl(settings.address);
  curl_easy_reset(transfer.http);
  PrepareRequest(transfer.http, settings, transfer, FileWriteCallback);
  curl_easy_setopt(transfer.http, CURLOPT_POST, 1L);
  std::u16string retryMarker;

  const size_t terminator = staleSet.size() - 1;
  size_t i = transfer.current;
  uint32_t batchSum = 0;
  std::string body;
  while (i < terminator) {
    batchSum += static_cast<uint32_t>(staleSet[i].size);
    batchList += filelist::PathToUtf8(staleSet[i].path, ShowTooLongWarning) + ".bz2*";
    if (batchSum <= kBatchLimit && batchList.size() < kBatchNamesLimit && i != terminator - 1) {
      ++i;
      continue;
    }
    batchList.pop_back();
    const std::string compressed = bz2::Bz2Compress(batchList.data(), batchList.size(), 9, 0, 0);
    body = "files=" + Escape(compressed);
    curl_easy_setopt(transfer.http, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = PerformFileRequest(transfer, transfer.http);
    batchSum = 0;
    batchList.clear();

    if (transfer.refusedBySignature) return false;
    if (result != CURLE_OK) {
      const std::u16string& failedAt = staleSet[transfer.current].path;
      if (transfer.bzStatus == BZ_DATA_ERROR_MAGIC && failedAt != retryMarker) {
        // Text in place of a stream: send the batch again from the file being received.
        retryMarker = failedAt;
        i = transfer.current;
        continue;
      }
      return BatchFailure(transfer);
    }
    if (transfer.current != i + 1) {
      transfer.failureReason = kReplyEndedEarly;
      return BatchFailure(transfer);
    }
    ++i;
  }
  return ReportDownloadComplete(transfer);
}

}  // namespace

bool CreateFolders(const WorkList& files, InstallationBounds& installation) {
  std::set<std::u16string> folders;
  for (const File& entry : files) {
    const std::u16string part = filelist::FolderPart(entry.path);
    for (size_t slash = part.find(u'\\'); slash != std::u16string::npos;
         slash = part.find(u'\\', slash + 1)) {
      folders.insert(part.substr(0, slash));
    }
  }
  for (const std::u16string& folder : folders) {
    const std::string local = LocalPath(folder);
    if (platform::DirectoryExists(local)) continue;
    // Parents come first: one that leads outside the installation (through a link) gets no
    // folder made in it. Its files are refused when they arrive.
    if (!installation.Contains(LocalFolderOf(local))) continue;
    if (platform::MakeDirectory(local)) continue;
    const int code = platform::LastErrorCode();
    platform::ShowMessageBox(FileErrorText(ShownPath(folder), code), kCannotWriteCaption,
                             platform::MessageIcon::None);
    return false;
  }
  return true;
}

bool DownloadFiles(const JobSettings& settings, TransferState& transfer, WorkList& staleSet) {
  if (!CreateFolders(staleSet, transfer.installation)) {
    ShowFinalStatus(transfer, TextId::kUpdateFailed);
    return false;
  }
  if (staleSet.empty()) {
    ShowFinalStatus(transfer, TextId::kUpToDate);
    return true;
  }
  if (!platform::ForceDirectories(platform::LauncherFolder() +
                                  LocalPath(filelist::FolderPart(settings.folder)))) {
    platform::ShowMessageBox(u"Nie utworzono dla run_custom", u"", platform::MessageIcon::Error);
  }
  transfer.display.SetTaskbarNormal();
  const CurrentListScope scope(transfer, staleSet);
  transfer.received = 0;
  transfer.allFilesPlaced = true;
  transfer.display.SetTotalPosition(0).SetTotalMax(transfer.totalSize);
  transfer.display.Apply();
  transfer.lastTick = platform::QueryPerformanceCounter();

  if (!FetchLargeFiles(settings, transfer, staleSet)) return false;
  return RunBatches(settings, transfer, staleSet);
}

}  // namespace orvalis::update
