#include "update/stream_writer.h"

#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/downloader_thread.h"
#include "update/progress.h"

namespace orvalis::update {
namespace {

constexpr unsigned kBufferSize = 65536;

std::mutex gServerTextMutex;
std::u16string gLastServerText;

void StartDigestAndDecompressor(TDownloaderThread& job) {
  if (MD5_Init(&job.md5) != 1) platform::FatalInternalError("MD5_Init failed");
  if (BZ2_bzDecompressInit(&job.strm, 0, 0) != BZ_OK) {
    platform::FatalInternalError("BZ2_bzDecompressInit failed");
  }
  job.decompressing = true;
}

std::u16string ErrorCaption() { return platform::Widen(std::to_string(platform::LastErrorCode())); }

void ShowStatusOfCurrent(TDownloaderThread& job) {
  const File& entry = *job.Current();
  job.SetStatusText(job.StatusText(4) + entry.path).SetFilePosition(0).SetFileMax(entry.size);
}

// Hashes and writes one block of unpacked bytes; false after the short-write box.
bool WriteBlock(TDownloaderThread& job, const char* block, int64_t produced) {
  MD5_Update(&job.md5, block, static_cast<size_t>(produced));
  const int64_t written = job.file.Write(block, produced);
  if (written == produced) return true;
  platform::ShowMessageBox(
      platform::Widen("n = " + std::to_string(written) +
                      ", sizeof(buffer) - strm.avail_out = " + std::to_string(produced)),
      ErrorCaption(), platform::MessageIcon::Error);
  return false;
}

// The start of a download: opens the first output file and shows what arrives.
bool StartDownload(TDownloaderThread& job) {
  // A retried batch that failed at its very first file starts afresh: let go of what the
  // failed attempt left open.
  job.file.Close();
  EndDecompressor(job);
  job.file = platform::CreateAlways(OutputName(*job.Current(), job.launcherName));
  if (!job.file.IsOpen()) {
    platform::ShowMessageBox(job.StatusText(16), ErrorCaption(), platform::MessageIcon::Error);
    return false;
  }
  StartDigestAndDecompressor(job);
  job.SetStatusIndex(-4).SetTransferLabelsVisible(true);
  ShowStatusOfCurrent(job);
  job.SetSpeedText(u"");
  job.Apply();
  job.receivedAtLastTick = 0;
  return true;
}

// One stream has ended: close its file, check its digest, open the next record's file.
bool FinishStream(TDownloaderThread& job) {
  const Md5Digest digest = FinishDigest(job);
  job.file.Close();
  EndDecompressor(job);

  const File& finished = *job.Current();
  job.lastDigestOk = digest == finished.hash;
  if (!job.lastDigestOk) {
    job.digestsMatched = false;
    platform::ShowMessageBox(u"Hashes mismatch!", finished.path, platform::MessageIcon::Error);
  }

  WorkList& list = *job.currentList;
  do {
    ++job.current;
  } while (job.current + 1 < list.size() && list[job.current].size == 0);
  const File& next = list[job.current];
  if (next.IsTerminator()) return true;

  job.file = platform::CreateAlways(LocalPath(next.path));
  if (!job.file.IsOpen()) {
    platform::ShowMessageBox(next.path, ErrorCaption(), platform::MessageIcon::None);
    return false;
  }
  StartDigestAndDecompressor(job);
  ShowStatusOfCurrent(job);
  return true;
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
  const size_t n = size * count;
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
      SetLastServerText(platform::Utf8ToUtf16(std::string_view(data, n)));
      if (BZ2_bzDecompressInit(&job.strm, 0, 0) != BZ_OK) {
        platform::FatalInternalError("BZ2_bzDecompressInit failed");
      }
      job.decompressing = true;
      job.received += static_cast<int64_t>(n - before);
      return 0;
    } else {
      const int status = job.bzStatus;
      job.file.Close();
      EndDecompressor(job);
      platform::ShowMessageBox(platform::Utf8ToUtf16(std::string_view(data, n)),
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

}  // namespace orvalis::update
