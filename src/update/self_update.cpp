#include "update/self_update.h"

#include "platform/executable_format.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/replacement_script.h"
#include "platform/text.h"
#include "update/batch_download.h"
#include "update/checker.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/object_sources.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

JobOutcome LauncherFailed() { return JobOutcome::FailedBy(JobOutcome::Failure::Launcher); }

void ReportSelfUpdateFailure(JobDisplay& display) {
  display.SetStatus(TextId::kUpdateFailed);
  display.Apply();
}

bool MatchesSelfEntry(const JobDisplay& display, const std::string& launcherFile, const File& self,
                      bool mayBeMissing) {
  if (mayBeMissing && !platform::FileExists(launcherFile)) return false;
  std::optional<UnreadableFile> unreadable;
  if (FileMatchesEntry(launcherFile, self, unreadable)) return true;
  if (unreadable) ShowUnreadableFile(display, *unreadable);
  return false;
}

// Downloads the self entry into its output file; nothing when it is there, or the job's outcome
// after the player has been told why not.
std::optional<JobOutcome> DownloadLauncher(const JobSettings& settings, TransferState& transfer,
                                           WorkList& downloadList) {
  const File& self = downloadList.front();
  transfer.display.SetStatus(TextId::kUpdatingLauncher);
  transfer.display.Apply();

  const CurrentListScope scope(transfer, downloadList);
  transfer.output.updatingLauncher = true;
  transfer.bytes.totalSize = self.size;
  transfer.display.SetTotalPosition(0).SetTotalMax(transfer.bytes.totalSize);

  // From the update address alone: a launcher that cannot be fetched there stops the job.
  transfer.session.url = self.object ? ImmutableUrl(settings.address, *self.object, ".bz2")
                                     : LauncherUrl(settings.address, self.path);
  PrepareRequest(transfer.session.http, settings, transfer.session);
  transfer.bytes.lastTick = platform::QueryPerformanceCounter();
  StreamedFiles streamed;
  const FileReply reply = PerformFileRequest(transfer, transfer.session.http, streamed);
  curl_easy_reset(transfer.session.http);
  transfer.output.file.Abandon();
  transfer.output.updatingLauncher = false;

  // A launcher that does not match the signed list has been refused in its own box.
  if (reply.refusedBySignature) return JobOutcome::Of(JobOutcome::Kind::Refused);
  if (reply.result != CURLE_OK) {
    transfer.ReportFailedRequest();
    return LauncherFailed();
  }
  if (!reply.lastFilePlaced) {
    ReportSelfUpdateFailure(transfer.display);
    return LauncherFailed();
  }
  return std::nullopt;
}

// Whether the launcher just downloaded (beside the running one as ".new", or at its own path)
// runs on this system and processor. A list may name another system's launcher (one game folder
// serves players of both); that one is never handed over to: the player is told in one line, a
// ".new" copy is removed, and the update goes on with the running launcher.
bool IsForThisSystem(JobDisplay& display, const File& self) {
  const std::string path = platform::LauncherFolder() + LocalPath(self.path);
  const std::string beside = path + ".new";
  const bool isBeside = platform::IsPlainFile(beside);
  const std::optional<std::string> system =
      platform::ExecutableSystemOfFile(isBeside ? beside : path);
  if (system && system == platform::ThisProgramSystem()) return true;
  if (isBeside) platform::RemoveFile(beside);
  display.SetStatus(TextId::kNotForThisSystem, ShownPath(self.path));
  display.Apply();
  return false;
}

}  // namespace

std::optional<JobOutcome> SelfUpdate(const JobSettings& settings, TransferState& transfer,
                                     File self) {
  const bool inPlace = settings.selfReplacement == SelfReplacement::InPlace;
  const std::string launcherFile =
      inPlace ? platform::LauncherFolder() + LocalPath(self.path) : platform::ExecutablePath();
  if (MatchesSelfEntry(transfer.display, launcherFile, self, inPlace)) return std::nullopt;

  WorkList downloadList = {self, File()};
  if (inPlace && !CreateFolders(downloadList, transfer.output.installation, transfer.display)) {
    ReportSelfUpdateFailure(transfer.display);
    return LauncherFailed();
  }
  if (auto failed = DownloadLauncher(settings, transfer, downloadList)) return failed;

  const std::string newPath = LocalPath(self.path);
  if (inPlace) {
    // Downloads carry no permissions: a launcher must be runnable.
    platform::MakeExecutable(launcherFile);
    return std::nullopt;
  }
  if (!IsForThisSystem(transfer.display, self)) return std::nullopt;
  curl_easy_cleanup(transfer.session.http);
  transfer.session.http = nullptr;

  const std::string folder = platform::LauncherFolder();
  platform::Replacement replacement;
  replacement.pid = platform::ProcessId();
  replacement.folder = folder;
  replacement.oldName = platform::Utf8Path(platform::FsPath(platform::ExecutablePath()).filename());
  replacement.newPath = newPath;
  replacement.hasNewFile = platform::IsPlainFile(folder + newPath + ".new");
  const std::string scriptPath = folder + platform::kReplacementScriptName;
  platform::WriteWholeFile(scriptPath, platform::ReplacementScriptText(replacement));
  // Not started: the old launcher stays, and the next start downloads the new one again.
  platform::StartReplacementScript(scriptPath, folder);
  return JobOutcome::Of(JobOutcome::Kind::HandedOver);
}

}  // namespace orvalis::update
