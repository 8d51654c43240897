// orvalis-update: runs one update job in a folder, as the launcher's window would, with the
// terminal as its display.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "exit_codes.h"
#include "filelist/update_stamp.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "platform/text_list.h"
#include "shell/mirrors.h"
#include "signing/ed25519_key.h"
#include "terminal_sink.h"
#include "update/downloader_thread.h"

namespace {

using orvalis::cli::kExitUsage;
using orvalis::update::kExitFailed;
using orvalis::update::kExitStopped;

// The parser holds references to these fields and writes into them while it parses, so the initial
// values are the defaults for whatever the command line leaves out.
struct Options {
  bool full = false;
  std::string dir = ".";
  std::string lang = "en";
  std::string cacert;
  std::vector<std::string> trust;
  std::vector<std::string> mirrors;
  int stallTimeout = orvalis::update::kStallSeconds;
  bool keepRemoved = false;
  bool check = false;
  bool noPatch = false;
  std::string url;
};

// The tool: its exit code.
int Run(int argc, char** argv) {
  using namespace orvalis;
  // Kept for the sink made further down: it draws its progress line only when this is true.
  const bool terminal = platform::PrepareConsole();
  Options options;
  CLI::App app("Brings a game folder up to date with an Orvalis update server, without a window.",
               "orvalis-update");
  app.add_flag("--full", options.full, "Hash every file instead of trusting the stored stamp");
  app.add_option("--dir", options.dir, "The game folder (default: the current folder)");
  app.add_option("--lang", options.lang, "Language of the status texts")
      ->check(CLI::IsMember({"en", "ru"}));
  app.add_option("--cacert", options.cacert,
                 "A CA certificate file trusted beside the system store")
      ->check(cli::kExistingFile);
  app.add_option("--trust", options.trust,
                 "The publisher's public key file (repeatable): only a list signed with one of "
                 "the keys is used")
      ->check(cli::kExistingFile);
  // CLI11 shows the string a check returns as the error, and takes an empty one as acceptance.
  app.add_option("--mirror", options.mirrors,
                 "An address that serves a copy of the update server's files, ending with \"/\" "
                 "(repeatable): files come from the mirrors in order, then from URL, which alone "
                 "serves the list")
      ->check([](const std::string& address) { return shell::MirrorProblem(address); });
  // The check refuses values outside 1 to 3600 during parsing, so a zero or negative timeout never
  // reaches the job.
  app.add_option("--stall-timeout", options.stallTimeout,
                 "Seconds without data after which a download counts as broken and is tried "
                 "again (default: " +
                     std::to_string(update::kStallSeconds) + ")")
      ->check(CLI::Range(1, 3600));
  app.add_flag("--keep-removed", options.keepRemoved,
               "Keep the files this updater placed that the server no longer lists (by default "
               "they are removed after a successful update; no other file is ever removed)");
  app.add_flag("--check", options.check,
               "Only check the folder against the list (with --full, by every file's digest): "
               "print each file an update would fetch (missing, stale) or remove (unexpected), "
               "change nothing, and end with 0 when the folder is up to date, 6 when it is not");
  app.add_flag("--no-patch", options.noPatch,
               "Fetch every stale file whole, even where the server's block map would let only "
               "its changed parts travel (for comparison, or a server that mangles ranges)");
  app.add_option("URL", options.url, "The update address, ending with \"/\"")->required();
  if (const auto exitCode = cli::ParseCommandLine(app, argc, argv)) return *exitCode;

  // The keys are read before the working folder changes, so relative --trust paths are still
  // resolved from where the tool was started. A key file that cannot be read ends the tool before
  // the game folder is created or entered.
  std::vector<signing::PublicKey> trustedKeys;
  try {
    for (const std::string& file : options.trust) {
      trustedKeys.push_back(signing::ReadPublicKeyFile(file));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-update: %s\n", e.what());
    return kExitUsage;
  }

  std::error_code error;
  // Names given on the command line are taken from where the tool was started.
  if (!options.cacert.empty()) {
    // This has to come before SetWorkingFolder. Started in /home/u with --cacert ca.pem --dir
    // game, the path becomes /home/u/ca.pem; resolved later it would point to /home/u/game/ca.pem.
    options.cacert =
        platform::Utf8Path(std::filesystem::absolute(platform::FsPath(options.cacert)));
  }
  const auto folder = std::filesystem::absolute(platform::FsPath(options.dir), error);
  // A game folder that does not exist yet is made: a first installation starts from nothing.
  if (!error && !std::filesystem::exists(folder, error) && !error) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      std::fprintf(stderr, "orvalis-update: cannot create the game folder %s: %s\n",
                   options.dir.c_str(), error.message().c_str());
      return kExitUsage;
    }
  }
  // With an error already set, entering the folder is not tried. Once it succeeds, relative paths
  // throughout the process are resolved inside the game folder.
  if (error || !platform::SetWorkingFolder(platform::Utf8Path(folder))) {
    // The reason comes from the filesystem calls if they failed, otherwise from the system's last
    // error, which is read before any other call can replace it.
    const std::string why =
        error ? error.message() : platform::ErrorDescription(platform::LastErrorCode());
    std::fprintf(stderr, "orvalis-update: cannot enter the game folder %s: %s\n",
                 options.dir.c_str(), why.c_str());
    return kExitUsage;
  }
  platform::SetLauncherFolder(platform::Utf8Path(folder));
  platform::BindMainThread();

  double stamp = 0.0;
  try {
    // The stamp is read even with --full, so a failure here ends the tool with 3 in that mode too,
    // before a job exists.
    stamp = filelist::ReadStamp(filelist::StampPath(update::kClientFolder));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return kExitFailed;
  }

  // The check on --lang admits only en and ru, so the 0 branch always means English.
  const int languageBase = options.lang == "ru" ? 100 : 0;
  platform::LockedTextList texts(
      platform::LoadTextBlock(platform::BuiltInStringTable(), languageBase));
  // The job gets pointers to the sink and the texts. Both are declared before it, so they are
  // destroyed after it.
  update::TerminalSink sink(stdout, terminal);
  update::TaskbarProgress* const noTaskbar = nullptr;

  update::DownloadSettings settings;
  settings.address = platform::Utf8ToUtf16(options.url);
  settings.folder = update::kClientFolder;
  settings.fullCheck = options.full;
  settings.sink = &sink;
  settings.texts = &texts;
  settings.caFile = options.cacert;
  settings.selfReplacement = update::SelfReplacement::InPlace;
  settings.trustedKeys = std::move(trustedKeys);
  // The order of the command line is kept, because the help promises that mirrors are used in that
  // order.
  for (const std::string& mirror : options.mirrors) {
    settings.mirrors.push_back(platform::Utf8ToUtf16(mirror));
  }
  settings.stallSeconds = options.stallTimeout;
  settings.keepRemovedFiles = options.keepRemoved;
  settings.checkOnly = options.check;
  // The option is negative and the setting positive, hence the inversion: without --no-patch,
  // patching is on.
  settings.patchFiles = !options.noPatch;

  update::TDownloaderThread job(stamp, noTaskbar, std::move(settings));
  // A polite end: the job stops its requests, leaves every file whole, and the tool ends.
  platform::OnTerminateSignal([&job] { job.Terminate(); });
  // The job starts only after the signal handler is in place, so a termination request finds the
  // handler ready throughout the job's run.
  job.Start();
  job.WaitFor();
  // This is tested before the outcome is read: a terminated job gives 5, and neither findings nor
  // a removal count are printed.
  if (job.Terminated()) return kExitStopped;
  const update::JobOutcome outcome = job.Outcome();
  // Findings go to standard output one per line, where a script can read them. For a --check job,
  // ToolExitCode turns a non-empty list into 6 and an empty one into 0.
  for (const std::string& finding : outcome.findings) std::printf("%s\n", finding.c_str());
  // A count of 0 prints nothing, 1 gives "Removed 1 file" and 3 gives "Removed 3 files".
  if (const int removed = outcome.removedFiles; removed > 0) {
    std::printf("Removed %d file%s the server no longer lists\n", removed, removed == 1 ? "" : "s");
  }
  return update::ToolExitCode(outcome);
}

}  // namespace

// Run is a function of its own so that its locals, the job and the sink among them, are destroyed
// on its return; ending the process inside it would skip their destructors.
int main(int argc, char** argv) {
  // The thread that waits for termination signals lives until the process ends: the process
  // ends here, without destroying the static objects that thread may still be using.
  orvalis::platform::ExitProcess(Run(argc, argv));
}
