#include "update/update_sequence.h"

#include <filesystem>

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

SequenceEnd RunUpdateSequence(TDownloaderThread& job, std::string_view listBody) {
  FileSet fileSet;
  File self;
  if (!ParseFileList(listBody, fileSet, self)) return SequenceEnd::FinalSteps;

  if (!self.path.empty()) {
    const int result = SelfUpdate(job, self);
    if (result == 1) return SequenceEnd::EndJob;
    if (result == -1) return SequenceEnd::FinalSteps;
  }

  WorkList files(fileSet.begin(), fileSet.end());
  fileSet.clear();
  // With nothing stale, the newest stamp of the whole list is what the installation has
  // reached, so later starts may use the quick check.
  const double listNewest = NewestStamp(files);

  const double storedStamp = job.stamp;
  const int mode = IsFullCheck(job.fullCheck, storedStamp) ? kFullCheck : kQuickCheck;
  CheckFiles(job, files, mode, storedStamp);
  // A job asked to stop (its window is closing) ends here, before it downloads anything.
  if (job.StopRequested()) return SequenceEnd::EndJob;

  PutLargeFilesFirst(files);
  const double newest = files.empty() ? listNewest : NewestStamp(files);

  if (!DownloadFiles(job, files)) platform::ExitProcess(0);
  if (job.digestsMatched && newest > storedStamp) {
    // With nothing fetched, the download step has not made the client folder.
    if (files.empty())
      platform::ForceDirectories(std::filesystem::path(StampPath(job.folder)).parent_path());
    WriteStamp(StampPath(job.folder), newest);
    job.stamp = newest;
  }
  return SequenceEnd::FinalSteps;
}

}  // namespace orvalis::update
