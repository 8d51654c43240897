// orvalis-launcher: the launcher's entry point. It takes no arguments but --help and
// --version: everything it needs is carried in its own resources and in the game folder it
// lives in.

#include <cerrno>
#include <cstdio>
#include <optional>

#include "cli/command_line.h"
#include "platform/application_end.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "shell/launcher.h"
#include "ui/desktop_session.h"
#include "ui/dialog_presenter.h"
#include "ui/main_loop.h"

int main(int argc, char** argv) {
  using namespace orvalis;
  CLI::App app(
      "Keeps the Orvalis game in this program's folder up to date and starts it. It takes no "
      "arguments: the server's addresses are bound into it with packsmith.",
      "orvalis-launcher");
  if (const auto exitCode = cli::ParseCommandLine(app, argc, argv)) return *exitCode;
  // A termination request (SIGTERM from the self-update script, or Ctrl+C) closes the main
  // window like the window manager's close.
  platform::OnTerminateSignal([] { platform::RequestTerminate(); });
  // From here on another thread prepares the first frame: the locale is taken before it starts.
  ui::AdoptDesktopLocale();
  const std::string folder = platform::LauncherFolder();
  if (!platform::EnterFolder(folder)) {
    std::fprintf(stderr, "orvalis-launcher: %s: %s\n", folder.c_str(),
                 platform::ErrorDescription(errno).c_str());
  }
  ui::DialogPresenter dialogs;
  {
    // Made before the desktop is reached, which is the longest wait before the first frame.
    shell::Launcher launcher(folder, platform::ResourceArchive::Own());
    if (const std::string error = ui::ConnectToDesktop(); !error.empty()) {
      std::fprintf(stderr, "orvalis-launcher: %s\n", error.c_str());
      return 1;
    }
    platform::BindMainThread();
    platform::SetMessagePresenter(&dialogs);
    ui::ServeCallsFromMainContext([&launcher] { launcher.CloseMainWindow(); });
    std::optional<int> exitCode;
    try {
      launcher.Start();
      exitCode = launcher.Run();
    } catch (const platform::ApplicationEnd& end) {
      exitCode = end.exitCode;
    }
    // Ending at once: the windows stay as they are and nothing waits for the job's thread.
    if (exitCode) platform::ExitProcess(*exitCode);
  }
  platform::SetMessagePresenter(nullptr);
  // Both windows are gone and the job's thread has ended. The thread that waits for termination
  // signals has not: the self-update script sends one just as the launcher ends, and it must not
  // meet the program's static objects being destroyed. So the process ends here, without them.
  platform::ExitProcess(0);
}
