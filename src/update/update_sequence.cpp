#include "update/update_sequence.h"

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/process.h"
#include "update/batch_download.h"
#include "update/checker.h"
#include "update/downloader_thread.h"
#include "update/file_list.h"
#include "update/http_request.h"
#include "update/self_update.h"
#include "update/update_stamp.h"

namespace orvalis::update {

void PutLargeFilesFirst(WorkList& staleSet) {
  size_t boundary = 0;
  while (boundary < staleSet.size() && staleSet[boundary].size > kSingleFileThreshold) {
    ++boundary;
  }
  for (size_t i = boundary + 1; i < staleSet.size(); ++i) {
    if (staleSet[i].size > kSingleFileThreshold) std::swap(staleSet[i], staleSet[boundary++]);
  }
}

double NewestStamp(const WorkList& files) {
  if (files.empty()) return 0.0;
  double newest = files.front().timestamp;
  for (const File& entry : files) {
    if (newest < entry.timestamp) newest = entry.timestamp;
  }
  return newest;
}

namespace {

// The stamp vouches for every file the job put in place, so those files reach the disk first.
void RecordStamp(TDownloaderThread& job, double newest) {
  const std::string path = StampPath(job.folder);
  const std::string folder = std::filesystem::path(path).parent_path();
  // With nothing fetched, the download step has not made the client folder.
  platform::ForceDirectories(folder);
  if (!job.installation.Contains(folder)) {
    throw std::runtime_error("Cannot create file \"" + path +
                             "\". Its folder leads outside the game folder.");
  }
  platform::SyncFileSystem(platform::LauncherFolder());
  WriteStamp(path, newest, job.temporarySuffix);
  job.stamp = newest;
}

}  // namespace

SequenceEnd RunUpdateSequence(TDownloaderThread& job, std::string_view listBody) {
  FileSet fileSet;
  File self;
  if (!ParseFileList(listBody, fileSet, self)) return SequenceEnd::FinalSteps;
  job.temporarySuffix = TemporarySuffix(fileSet, self);

  if (!self.path.empty()) {
    const int result = SelfUpdate(job, self);
    if (result == 1) return SequenceEnd::EndJob;
    if (result == -1) return SequenceEnd::FinalSteps;
  }

  WorkList files(fileSet.begin(), fileSet.end());
  fileSet.clear();
  // The newest stamp of the whole list is what the installation has reached when every entry
  // was verified or fetched: after a full check, or when nothing is stale. Later quick checks
  // then fetch none of the entries that this job found intact.
  const double listNewest = NewestStamp(files);

  const double storedStamp = job.stamp;
  const int mode = IsFullCheck(job.fullCheck, storedStamp) ? kFullCheck : kQuickCheck;
  CheckFiles(job, files, mode, storedStamp);
  // A job asked to stop (its window is closing) ends here, before it downloads anything.
  if (job.StopRequested()) return SequenceEnd::EndJob;

  PutLargeFilesFirst(files);
  const double newest = files.empty() || mode == kFullCheck ? listNewest : NewestStamp(files);

  if (!DownloadFiles(job, files)) platform::ExitProcess(0);
  if (job.allFilesPlaced && newest > storedStamp) RecordStamp(job, newest);
  return SequenceEnd::FinalSteps;
}

}  // namespace orvalis::update
