#include "update/update_sequence.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "filelist/file_list.h"
#include "filelist/update_stamp.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "update/batch_download.h"
#include "update/check_report.h"
#include "update/checker.h"
#include "update/file_placement.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/leftovers.h"
#include "update/path_warning.h"
#include "update/placed_files.h"
#include "update/self_update.h"
#include "update/signed_list.h"
#include "update/transfer_state.h"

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

// Without a trusted key the list's SHA-256 digests vouch for nothing: files are judged by their
// MD5 alone, as in an unsigned list.
void IgnoreSha256(WorkList& files) {
  for (File& entry : files) entry.sha256.reset();
}

// The stamp vouches for every file the job put in place, so those files reach the disk first.
void RecordStamp(const JobSettings& settings, FileOutput& output, double newest) {
  const std::string path = filelist::StampPath(settings.folder);
  const std::string folder = LocalFolderOf(path);
  // With nothing fetched, the download step has not made the client folder.
  platform::ForceDirectories(folder);
  if (!output.installation.Contains(folder)) {
    throw std::runtime_error("Cannot create file \"" + path +
                             "\". Its folder leads outside the game folder.");
  }
  platform::SyncFileSystem(platform::LauncherFolder());
  filelist::WriteStamp(path, newest, output.temporarySuffix);
}

// Adds the files this job put in place to the record of placed files; with the list's paths
// (after a successful update), also removes the files the record holds that the list no longer
// names, unless the job was asked to keep them. A record in a folder that leads outside the game
// folder is neither read nor written. Returns how many files were removed.
int KeepPlacedRecord(const JobSettings& settings, FileOutput& output, const WorkList* listed) {
  if (output.placedFiles.empty() && listed == nullptr) return 0;
  const std::string path = PlacedRecordPath(settings.folder);
  const std::string folder = LocalFolderOf(path);
  platform::ForceDirectories(folder);
  if (!output.installation.Contains(folder)) return 0;
  FileSet placed = ReadPlacedRecord(path);
  const FileSet before = placed;
  placed.insert(output.placedFiles.begin(), output.placedFiles.end());
  int removed = 0;
  if (listed != nullptr && !settings.keepRemovedFiles) {
    removed = RemoveUnlistedFiles(placed, *listed, output.installation);
  }
  const auto samePath = [](const File& a, const File& b) { return a.path == b.path; };
  if (placed.size() != before.size() ||
      !std::equal(placed.begin(), placed.end(), before.begin(), samePath)) {
    WritePlacedRecord(path, placed, output.temporarySuffix);
  }
  return removed;
}

}  // namespace

JobOutcome RunUpdateSequence(const JobSettings& settings, TransferState& transfer, double& stamp,
                             std::string listBody) {
  WorkList listed;  // every entry of the list, in path order
  File self;
  if (const auto error = filelist::ParseFileList(std::move(listBody), listed, self,
                                                 TooLongWarning(transfer.display))) {
    transfer.display.ShowBox(*error, filelist::kListErrorCaption, platform::MessageIcon::Error);
    return JobOutcome::FailedBy(JobOutcome::Failure::List);
  }
  transfer.output.temporarySuffix = filelist::TemporarySuffix(listed, self);
  if (!transfer.signature.signedList) self.sha256.reset();
  if (auto refused = RecordAcceptedList(settings, transfer.signature, transfer.output,
                                        transfer.display, listed, self)) {
    return *refused;
  }

  if (!self.path.empty() && !settings.checkOnly) {
    if (auto ended = SelfUpdate(settings, transfer, self)) return *ended;
  }

  if (!transfer.signature.signedList) IgnoreSha256(listed);
  // The newest stamp of the whole list is what the installation has reached when every entry
  // was verified or fetched: after a full check, or when nothing is stale. Later quick checks
  // then fetch none of the entries that this job found intact.
  const double listNewest = NewestStamp(listed);

  const double storedStamp = stamp;
  const int mode =
      filelist::IsFullCheck(settings.fullCheck, storedStamp) ? kFullCheck : kQuickCheck;
  WorkList files = CheckFiles(transfer.owner, transfer.display, listed, mode, storedStamp,
                              transfer.bytes.totalSize);
  // A job asked to stop (its window is closing) ends here, before it downloads anything.
  if (transfer.StopRequested()) return JobOutcome::Of(JobOutcome::Kind::Stopped);

  if (settings.checkOnly) {
    // Nothing is fetched or removed: the findings are the job's outcome.
    const std::string launcherFile = settings.selfReplacement == SelfReplacement::InPlace
                                         ? platform::LauncherFolder() + LocalPath(self.path)
                                         : platform::ExecutablePath();
    const std::string placedRecord = PlacedRecordPath(settings.folder);
    const FileSet placed = transfer.output.installation.Contains(LocalFolderOf(placedRecord))
                               ? ReadPlacedRecord(placedRecord)
                               : FileSet();
    JobOutcome checked = JobOutcome::Of(JobOutcome::Kind::Checked);
    checked.findings = CheckFindings(files, self, launcherFile, placed, listed);
    if (checked.findings.empty()) {
      transfer.display.SetStatus(TextId::kUpToDate);
      transfer.display.Apply();
    }
    return checked;
  }
  PutLargeFilesFirst(files);
  // A full check, or a check that found nothing stale, brings the installation to the whole
  // list: its stamp is recorded even when lower than the stored one (the server went back to an
  // earlier publication), so that the stamp never claims more than the folder holds. A quick
  // check that fetched some entries only raises the stamp to the newest of them.
  const bool wholeList = files.empty() || mode == kFullCheck;
  const double newest = wholeList ? listNewest : NewestStamp(files);

  JobOutcome outcome;
  try {
    outcome = DownloadFiles(settings, transfer, files);
  } catch (const JobStopped&) {
    KeepPlacedRecord(settings, transfer.output, nullptr);
    throw;
  }
  if (outcome.kind == JobOutcome::Kind::Refused ||
      outcome.failure == JobOutcome::Failure::Download) {
    KeepPlacedRecord(settings, transfer.output, nullptr);
    return outcome;
  }
  if (transfer.output.allFilesPlaced &&
      (wholeList ? newest != storedStamp : newest > storedStamp)) {
    RecordStamp(settings, transfer.output, newest);
    stamp = newest;
  }
  // The installation is whole: what was left half-written of files the list no longer names
  // would never be finished.
  if (transfer.output.allFilesPlaced) {
    // The listed paths as the sweep names them, made only once it meets a temporary file.
    std::optional<std::set<std::string>> localPaths;
    RemoveLeftoverTemporaries(platform::LauncherFolder(), transfer.output.temporarySuffix,
                              [&](const std::string& relative) {
                                if (!localPaths) {
                                  localPaths.emplace();
                                  for (const File& entry : listed) {
                                    localPaths->insert(LocalPath(entry.path));
                                  }
                                }
                                return localPaths->count(relative) != 0;
                              });
  }
  outcome.removedFiles = KeepPlacedRecord(settings, transfer.output,
                                          transfer.output.allFilesPlaced ? &listed : nullptr);
  return outcome;
}

}  // namespace orvalis::update
