#pragma once
// One update job: a worker thread that fetches the server's list and runs the update sequence
// on it, showing everything through its display. Its parts are narrow: the settings it was
// given, the display it drives, and the transfer state that only the engine sees.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "update/job_display.h"
#include "update/job_outcome.h"
#include "update/job_settings.h"
#include "update/list_names.h"
#include "update/ui_sink.h"

namespace orvalis::update {

struct TransferState;

class TDownloaderThread : public platform::TThread {
 public:
  // `stamp` is the stored update stamp, `taskbar` the window's slot for its taskbar progress (it
  // may hold nullptr); both outlive the job. Does not start the thread.
  TDownloaderThread(double& stamp, TaskbarProgress* const& taskbar, DownloadSettings settings);
  ~TDownloaderThread() override;

  // Runs `handler` on the main thread once the job has ended, with its outcome. Set it before
  // Start.
  void OnEnd(std::function<void(const JobOutcome&)> handler) { onEnd_ = std::move(handler); }
  // How the job ended; meaningful once it has.
  JobOutcome Outcome() const { return outcome_; }

  const JobSettings& Settings() const { return settings_; }
  JobDisplay& Display() { return display_; }
  // The engine's own state; tests drive its steps through it.
  TransferState& Transfer() { return *transfer_; }
  // The entry whose data is being transferred, or nullptr before any file transfer.
  const File* Current() const;

 protected:
  void Execute() override;

 private:
  JobOutcome Run();
  JobOutcome RunJob();
  void FinalSteps();
  // The box that tells the player that another updater holds the folder.
  void ReportFolderBusy(int code) const;

  const JobSettings settings_;
  JobDisplay display_;
  double& stamp_;
  std::unique_ptr<TransferState> transfer_;
  std::function<void(const JobOutcome&)> onEnd_;
  JobOutcome outcome_;
  bool networkStarted_ = false;  // the thread started libcurl, which the end releases
};

}  // namespace orvalis::update
