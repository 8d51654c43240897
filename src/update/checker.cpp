#include "update/checker.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/downloader_thread.h"
#include "update/file_placement.h"

namespace orvalis::update {

bool FileMd5(const std::string& path, Md5Digest& digest) {
  // Never blocks: a FIFO, socket or device at the path is refused like an unreadable file.
  platform::FileHandle file = platform::OpenForReading(path);
  if (!file.IsOpen()) {
    const int code = platform::LastErrorCode();
    const std::u16string text = code == EINVAL
                                    ? platform::Utf8ToUtf16(path) + u"\nNot a regular file."
                                    : FileErrorText(platform::Utf8ToUtf16(path), code);
    platform::ShowMessageBox(text, ErrorCodeCaption(code), platform::MessageIcon::None);
    return false;
  }
  MD5_CTX context;
  if (MD5_Init(&context) != 1) return false;
  constexpr size_t kBlock = 65536;
  auto block = std::make_unique<char[]>(kBlock);
  for (;;) {
    ssize_t n = ::read(file.Fd(), block.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    // A failed read ends the digest like the end of the file.
    if (n <= 0) break;
    if (MD5_Update(&context, block.get(), static_cast<size_t>(n)) != 1) return false;
  }
  file.Close();
  return MD5_Final(digest.data(), &context) == 1;
}

TCheckerThread::TCheckerThread(TDownloaderThread& job, platform::TMutex& mutex, int32_t& nextIndex,
                               WorkList& files, int quick, double storedStamp)
    : quick(quick),
      storedStamp(storedStamp),
      files(files),
      nextIndex(nextIndex),
      mutex(mutex),
      job(job) {
  Start();
}

TCheckerThread::~TCheckerThread() { StopAndWait(); }

void TCheckerThread::Execute() {
  for (;;) {
    File* entry = nullptr;
    {
      const std::lock_guard lock(mutex);
      progress = nextIndex;
      entry = &files[static_cast<size_t>(nextIndex)];
      if (entry->size == 0 || job.StopRequested()) entry = nullptr;
      if (entry != nullptr) ++nextIndex;
      job.SetCheckProgress(progress, false);
    }
    if (entry == nullptr) return;
    Judge(*entry);
  }
}

void TCheckerThread::Judge(File& entry) {
  const std::string path = LocalPath(entry.path);
  if (!platform::FileExists(path)) return;
  if (entry.once) {
    entry.size = 0;
    return;
  }
  if (entry.critical || quick == kFullCheck) {
    job.SetCheckProgress(progress, true);
    Md5Digest digest{};
    if (FileMd5(path, digest) && digest == entry.hash) entry.size = 0;
    return;
  }
  if (entry.timestamp <= storedStamp) entry.size = 0;
}

void CheckFiles(TDownloaderThread& job, WorkList& files, int mode, double storedStamp) {
  if (job.StopRequested()) return;

  // Critical entries first, in their order, so that they are claimed and hashed first.
  size_t boundary = 0;
  while (boundary < files.size() && files[boundary].critical) ++boundary;
  for (size_t i = boundary + 1; i < files.size(); ++i) {
    if (files[i].critical) std::swap(files[i], files[boundary++]);
  }

  job.SetStatusIndex(1).SetStatusText(job.StatusText(1));
  job.SetTotalMax(static_cast<int64_t>(files.size())).SetTotalPosition(0);
  job.Apply();

  platform::TMutex mutex;
  int32_t nextIndex = 0;
  files.push_back(File());
  std::vector<std::unique_ptr<TCheckerThread>> checkers;
  for (int i = 0; i < platform::CPUCount(); ++i) {
    checkers.push_back(
        std::make_unique<TCheckerThread>(job, mutex, nextIndex, files, mode, storedStamp));
  }
  while (!checkers.empty()) {
    checkers.back()->WaitFor();
    checkers.pop_back();
  }

  // Drop the fresh entries and the terminator, keeping the order of the rest.
  job.totalSize = 0;
  for (const File& entry : files) job.totalSize += entry.size;
  files.erase(
      std::remove_if(files.begin(), files.end(), [](const File& entry) { return entry.size == 0; }),
      files.end());
  if (!files.empty()) files.push_back(File());

  job.SetStatusText(u"");
  job.Apply();
}

}  // namespace orvalis::update
