#include "update/batch_download.h"

#include <memory>
#include <set>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/downloader_thread.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/path_text.h"
#include "update/stream_writer.h"

namespace orvalis::update {
namespace {

// The folder part of a list path: up to and including its last "\".
std::u16string FolderPart(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

void ShowFinalStatus(TDownloaderThread& job, int32_t index) {
  job.SetStatusIndex(index).SetStatusText(job.StatusText(index));
  job.Apply();
}

// Every file arrived; a file that could not be put in place (it did not match its digest, or
// its path was refused) makes the whole download count as failed, so that its stamp is not
// recorded and the next run fetches it again.
bool ReportDownloadComplete(TDownloaderThread& job) {
  ShowFinalStatus(job, job.allFilesPlaced ? 6 : 3);
  return true;
}

// The box of a failed batch. When the server sent text in place of a stream, it shows that text
// ("Missing <name>" becomes the bare name) and the hint about letter case; otherwise it names
// the file that the reply stopped in and why.
bool BatchFailure(TDownloaderThread& job) {
  job.file.Abandon();
  job.SetStatusIndex(3);
  std::u16string text;
  if (job.bzStatus == BZ_DATA_ERROR_MAGIC) {
    std::u16string serverText = LastServerText();
    if (serverText.compare(0, 7, u"Missing") == 0) {
      serverText = serverText.size() < 12 ? u"" : serverText.substr(8, serverText.size() - 12);
      SetLastServerText(serverText);
    }
    text = serverText + u"\n" + job.StatusText(17);
  } else {
    const File* stoppedIn = job.Current();
    text = (stoppedIn != nullptr ? stoppedIn->path : u"") + u"\n" + job.failureReason;
  }
  platform::ShowMessageBox(text, u"Unable to download...", platform::MessageIcon::Error);
  job.SetStatusText(job.StatusText(3));
  job.Apply();
  return false;
}

constexpr char16_t kReplyEndedEarly[] = u"The server's reply ended before this file was complete.";

// A request that returned success without delivering the stream it was asked for (a reply
// cut short by the server closing the connection) is a failed request, not a finished file.
bool FetchLargeFiles(TDownloaderThread& job, WorkList& staleSet) {
  while (staleSet[job.current].size > kSingleFileThreshold) {
    const size_t requested = job.current;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
      job.failureReason = u"The network library could not start a request.";
      job.ReportFailedRequest();
      return false;
    }
    job.url = LargeFileUrl(job.address, staleSet[job.current].path);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
    SetVerificationOptions(handle, job);
    curl_easy_setopt(handle, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> cleanup(handle, curl_easy_cleanup);
    const CURLcode result = PerformFileRequest(job, handle);
    if (result != CURLE_OK || job.current == requested) {
      if (result == CURLE_OK) job.failureReason = kReplyEndedEarly;
      job.file.Abandon();
      job.ReportFailedRequest();
      return false;
    }
  }
  return true;
}

bool RunBatches(TDownloaderThread& job, WorkList& staleSet) {
  std::string batchList;
  job.url = BatchUrl(job.address);
  curl_easy_reset(job.http);
  curl_easy_setopt(job.http, CURLOPT_WRITEDATA, &job);
  curl_easy_setopt(job.http, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetVerificationOptions(job.http, job);
  curl_easy_setopt(job.http, CURLOPT_POST, 1L);
  curl_easy_setopt(job.http, CURLOPT_URL, job.url.c_str());
  std::u16string retryMarker;

  const size_t terminator = staleSet.size() - 1;
  size_t i = job.current;
  uint32_t batchSum = 0;
  std::string body;
  while (i < terminator) {
    batchSum += static_cast<uint32_t>(staleSet[i].size);
    batchList += PathToUtf8(staleSet[i].path) + ".bz2*";
    if (batchSum <= kBatchLimit && i != terminator - 1) {
      ++i;
      continue;
    }
    batchList.pop_back();
    const std::string compressed = Bz2Compress(batchList.data(), batchList.size(), 9, 0, 0);
    body = "files=" + Escape(compressed);
    curl_easy_setopt(job.http, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(job.http, CURLOPT_USERAGENT, kUserAgent);
    const CURLcode result = PerformFileRequest(job, job.http);
    batchSum = 0;
    batchList.clear();

    if (result != CURLE_OK) {
      const std::u16string& failedAt = staleSet[job.current].path;
      if (job.bzStatus == BZ_DATA_ERROR_MAGIC && failedAt != retryMarker) {
        // Text in place of a stream: send the batch again from the file being received.
        retryMarker = failedAt;
        i = job.current;
        continue;
      }
      return BatchFailure(job);
    }
    if (job.current != i + 1) {
      job.failureReason = kReplyEndedEarly;
      return BatchFailure(job);
    }
    ++i;
  }
  return ReportDownloadComplete(job);
}

}  // namespace

bool CreateFolders(const WorkList& files, InstallationBounds& installation) {
  std::set<std::u16string> folders;
  for (const File& entry : files) {
    const std::u16string part = FolderPart(entry.path);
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
    if (platform::CreateDirectory(local)) continue;
    const int code = platform::LastErrorCode();
    platform::ShowMessageBox(FileErrorText(folder, code), ErrorCodeCaption(code),
                             platform::MessageIcon::None);
    return false;
  }
  return true;
}

std::string Bz2Compress(const char* data, size_t length, int blockSize100k, int verbosity,
                        int workFactor) {
  auto destLength = static_cast<unsigned>(static_cast<double>(length) * 1.01 + 1) + 600;
  std::string dest(destLength, '\0');
  const int result =
      BZ2_bzBuffToBuffCompress(dest.data(), &destLength, const_cast<char*>(data),
                               static_cast<unsigned>(length), blockSize100k, verbosity, workFactor);
  if (result != BZ_OK) platform::FatalInternalError("BZ2_bzBuffToBuffCompress failed");
  dest.resize(destLength);
  return dest;
}

bool DownloadFiles(TDownloaderThread& job, WorkList& staleSet) {
  if (!CreateFolders(staleSet, job.installation)) {
    ShowFinalStatus(job, 3);
    return false;
  }
  if (staleSet.empty()) {
    ShowFinalStatus(job, 7);
    return true;
  }
  if (!platform::ForceDirectories(platform::LauncherFolder() + LocalPath(FolderPart(job.folder)))) {
    platform::ShowMessageBox(u"Nie utworzono dla run_custom", u"", platform::MessageIcon::Error);
  }
  job.SetTaskbarNormal();
  const CurrentListScope scope(job, staleSet);
  job.received = 0;
  job.allFilesPlaced = true;
  job.SetTotalPosition(0).SetTotalMax(job.totalSize);
  job.Apply();
  job.lastTick = platform::QueryPerformanceCounter();

  if (!FetchLargeFiles(job, staleSet)) return false;
  return RunBatches(job, staleSet);
}

}  // namespace orvalis::update
