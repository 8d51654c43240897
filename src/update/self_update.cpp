#include "update/self_update.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/batch_download.h"
#include "update/checker.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

constexpr char kScriptName[] = "update.sh";

void ReportSelfUpdateFailure(TransferState& transfer) {
  transfer.display.SetStatus(TextId::kUpdateFailed);
  transfer.display.Apply();
}

bool MatchesSelfEntry(const std::string& launcherFile, const File& self, bool mayBeMissing) {
  if (mayBeMissing && !platform::FileExists(launcherFile)) return false;
  Md5Digest digest{};
  if (const auto unreadable = FileMd5(launcherFile, digest)) {
    ShowUnreadableFile(*unreadable);
    return false;
  }
  return digest == self.hash;
}

// Downloads can carry no permissions: a launcher must be runnable.
void MakeRunnable(const std::string& path) { ::chmod(path.c_str(), 0755); }

// Downloads the self entry into its output file; false after the player has been told.
bool DownloadLauncher(const JobSettings& settings, TransferState& transfer,
                      WorkList& downloadList) {
  const File& self = downloadList.front();
  transfer.display.SetStatus(TextId::kUpdatingLauncher);
  transfer.display.Apply();

  const CurrentListScope scope(transfer, downloadList);
  transfer.updatingLauncher = true;
  transfer.totalSize = self.size;
  transfer.display.SetTotalPosition(0).SetTotalMax(transfer.totalSize);
  transfer.lastDigestOk = false;

  transfer.url = LauncherUrl(settings.address, self.path);
  PrepareRequest(transfer.http, settings, transfer, FileWriteCallback);
  transfer.lastTick = platform::QueryPerformanceCounter();
  const CURLcode result = PerformFileRequest(transfer, transfer.http);
  curl_easy_reset(transfer.http);
  transfer.file.Abandon();
  transfer.updatingLauncher = false;

  if (result != CURLE_OK) {
    transfer.ReportFailedRequest();
    return false;
  }
  if (!transfer.lastDigestOk) {
    ReportSelfUpdateFailure(transfer);
    return false;
  }
  return true;
}

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::string> UpdateScriptLines(uint32_t pid, const std::string& folder,
                                           const std::string& oldName, const std::string& newPath,
                                           bool hasNewFile) {
  const std::string target = ShellQuote("./" + newPath);
  std::vector<std::string> lines = {
      "#!/bin/sh",
      "# Replaces the launcher once it has ended; written by the launcher itself.",
      "cd " + ShellQuote(folder) + " || exit 1",
      "kill -TERM " + std::to_string(pid) + " 2>/dev/null",
      "waited=0",
      "while kill -0 " + std::to_string(pid) + " 2>/dev/null && [ $waited -lt 300 ]; do",
      "  sleep 0.1; waited=$((waited + 1))",
      "done",
      "rm -f -- " + ShellQuote(oldName),
  };
  if (hasNewFile) lines.push_back("mv -f -- " + ShellQuote(newPath + ".new") + " " + target);
  lines.push_back("chmod +x -- " + target);
  lines.push_back("setsid " + target + " </dev/null >/dev/null 2>&1 &");
  lines.push_back(std::string("rm -f -- ") + kScriptName);
  return lines;
}

int SelfUpdate(const JobSettings& settings, TransferState& transfer, File self) {
  const bool inPlace = settings.selfReplacement == SelfReplacement::InPlace;
  const std::string launcherFile =
      inPlace ? platform::LauncherFolder() + LocalPath(self.path) : platform::ExecutablePath();
  if (MatchesSelfEntry(launcherFile, self, inPlace)) return 0;

  WorkList downloadList = {self, File()};
  if (inPlace && !CreateFolders(downloadList, transfer.installation)) {
    ReportSelfUpdateFailure(transfer);
    return -1;
  }
  if (!DownloadLauncher(settings, transfer, downloadList)) return -1;

  const std::string newPath = LocalPath(self.path);
  if (inPlace) {
    MakeRunnable(launcherFile);
    return 0;
  }
  curl_easy_cleanup(transfer.http);
  transfer.http = nullptr;

  const std::string folder = platform::LauncherFolder();
  struct stat st {};
  const bool hasNewFile = ::lstat((folder + newPath + ".new").c_str(), &st) == 0;
  const std::string oldName = std::filesystem::path(platform::ExecutablePath()).filename();
  std::string script;
  for (const std::string& line :
       UpdateScriptLines(platform::ProcessId(), folder, oldName, newPath, hasNewFile)) {
    script += line + "\n";
  }
  const std::string scriptPath = folder + kScriptName;
  platform::WriteWholeFile(scriptPath, script);
  platform::SpawnDetached({"/bin/sh", scriptPath}, folder);
  return 1;
}

}  // namespace orvalis::update
