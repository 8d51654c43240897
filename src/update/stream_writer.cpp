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
#include "update/progress.h"

namespace orvalis::update {
namespace {

constexpr unsigned kBufferSize = 65536;
// How much of a server's text a failure reason quotes.
constexpr size_t kQuotedText = 200;

std::mutex gServerTextMutex;
std::u16string gLastServerText;

void StartDigestAndDecompressor(TDownloaderThread& job) {
  if (MD5_Init(&job.md5) != 1) platform::FatalInternalError("MD5_Init failed");
  if (BZ2_bzDecompressInit(&job.strm, 0, 0) != BZ_OK) {
    platform::FatalInternalError("BZ2_bzDecompressInit failed");
  }
  job.decompressing = true;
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
  if (job.file.Create(finalName, finalName + job.temporarySuffix)) return true;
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
  EndDecompressor(job);
  if (!OpenOutput(job, *job.Current(), OutputName(*job.Current(), job.launcherName))) return false;
  StartDigestAndDecompressor(job);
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
bool FinishStream(TDownloaderThread& job) {
  const Md5Digest digest = FinishDigest(job);
  EndDecompressor(job);
  PlaceFinishedFile(job, *job.Current(), digest);

  WorkList& list = *job.currentList;
  do {
    ++job.current;
  } while (job.current + 1 < list.size() && list[job.current].size == 0);
  const File& next = list[job.current];
  if (next.IsTerminator()) return true;

  if (!OpenOutput(job, next, LocalPath(next.path))) return false;
  StartDigestAndDecompressor(job);
  ShowStatusOfCurrent(job);
  return true;
}

// The body of FileWriteCallback.
size_t TakeChunk(TDownloaderThread& job, char* data, size_t n) {
  if (job.StopRequested()) return 0;
  if (job.received == 0 && !StartDownload(job)) return 0;

  job.strm.next_in = data;
  job.strm.avail_in = static_cast<unsigned>(n);
  char buffer[kBufferSize];
  while (job.strm.avail_in > 0) {
    const unsigned before = job.strm.avail_in;
    job.strm.next_out = buffer;
    job.strm.avail_out = kBufferSize;
    // After the last expected stream the decompressor has ended, and libbz2 answers any
    // further byte with BZ_PARAM_ERROR.
    job.bzStatus = BZ2_bzDecompress(&job.strm);
    const int64_t produced = kBufferSize - job.strm.avail_out;

    if (job.bzStatus == BZ_OK) {
      if (!WriteBlock(job, buffer, produced)) return 0;
    } else if (job.bzStatus == BZ_STREAM_END) {
      if (!WriteBlock(job, buffer, produced)) return 0;
      if (!FinishStream(job)) return 0;
    } else if (job.bzStatus == BZ_DATA_ERROR_MAGIC) {
      // Text where a stream should begin: keep it for the batch's message and leave the file
      // open, so that a retried batch goes on writing into it.
      EndDecompressor(job);
      const std::u16string serverText = platform::Utf8ToUtf16(std::string_view(data, n));
      SetLastServerText(serverText);
      job.failureReason = u"The server sent this in place of the file: " +
                          serverText.substr(0, std::min(serverText.find(u'\n'), kQuotedText));
      if (BZ2_bzDecompressInit(&job.strm, 0, 0) != BZ_OK) {
        platform::FatalInternalError("BZ2_bzDecompressInit failed");
      }
      job.decompressing = true;
      job.received += static_cast<int64_t>(n - before);
      return 0;
    } else {
      const int status = job.bzStatus;
      job.file.Abandon();
      EndDecompressor(job);
      const File* entry = job.Current();
      const std::u16string path = entry != nullptr && !entry->path.empty() ? entry->path + u"\n" : u"";
      job.failureReason = platform::Widen("The data is damaged (bzip2 error " +
                                          std::to_string(status) + ").");
      platform::ShowMessageBox(path + platform::Utf8ToUtf16(std::string_view(data, n)),
                               platform::Widen("BZ_Error: " + std::to_string(status)),
                               platform::MessageIcon::None);
      return 0;
    }
  }

  job.received += static_cast<int64_t>(n);
  job.SetTotalPosition(job.received);
  job.SetFilePosition(static_cast<int64_t>((static_cast<uint64_t>(job.strm.total_in_hi32) << 32) |
                                           job.strm.total_in_lo32));
  FileProgressStep(job);
  job.Apply();
  return n;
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

void EndDecompressor(TDownloaderThread& job) {
  if (!job.decompressing) return;
  BZ2_bzDecompressEnd(&job.strm);
  job.decompressing = false;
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
