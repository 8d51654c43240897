#pragma once
// The launcher as the player meets it: the settings and the stored state read at start-up, the
// two skin windows, the update jobs they show, and what every button does. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/resources.h"
#include "platform/single_instance.h"
#include "platform/text_list.h"
#include "shell/links.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "skin/png_pack.h"
#include "ui/event_loop.h"
#include "ui/news_view.h"
#include "update/downloader_thread.h"

namespace orvalis::shell {

class Launcher {
 public:
  // `folder`: the launcher folder with its trailing "/"; `resources`: the launcher's own. Begins
  // preparing the first frame on another processor (StartupPreparation): made before the
  // desktop is reached, the launcher's start waits for less.
  Launcher(std::string folder, const platform::ResourceArchive& resources);
  // The news panel first, then the job (its thread is waited for), then the windows.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Start-up, once the desktop is reached: the claim on the folder, the stored values and the
  // desktop shortcut, then the pack, the interface fonts, the player's choices, both windows and
  // the first update job. An
  // error is shown by the error display and skips the rest of its step. Raises
  // platform::ApplicationEnd where the application cannot go on: when another launcher runs in
  // the folder (it is brought to the front; code 0), without windows (code 1), or where a step
  // says so.
  void Start();
  // Serves the windows until the main window is closed (the result is empty: the launcher is
  // then destroyed, waiting for its job), or until the application must end at once, without
  // waiting for anything (the result is the exit code).
  std::optional<int> Run();
  // Closes the main window: Run returns, and the launcher is then destroyed.
  void CloseMainWindow();
  // Ends the application at once with `exitCode`: Run returns it.
  void EndApplication(int exitCode);
  // Starts an update job shown by the windows, after the previous one has ended.
  void StartUpdateJob(bool startJobFlag, bool fullCheck);

 private:
  void CreateStartupValues();
  void CreateWindows();
  // The news page in its panel, hidden until it has loaded; made once the windows are drawn.
  void ShowNews();
  void ConnectCommands();
  void SwitchLanguage(int tag);
  void JobEnded(const update::JobOutcome& outcome);

  const std::string folder_;
  std::unique_ptr<platform::SingleInstance> instance_;
  const platform::ResourceArchive& resources_;
  ui::EventLoop loop_;
  bool closing_ = false;
  std::optional<int> exitCode_;
  platform::LockedTextList texts_;
  int languageBase_ = 0;
  Choices choices_;
  skin::TPngPack pack_;
  const LinkTable links_;
  // Until the windows are made.
  std::unique_ptr<StartupPreparation> startup_;
  std::unique_ptr<update::TaskbarProgress> taskbarEntry_;
  update::TaskbarProgress* taskbar_ = nullptr;
  std::unique_ptr<MainWindows> windows_;
  std::unique_ptr<ui::NewsView> news_;
  std::unique_ptr<update::TDownloaderThread> job_;
};

}  // namespace orvalis::shell
