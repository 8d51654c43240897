// orvalis-publish: turns a game folder into the web root an Orvalis update server serves.

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "publisher.h"

namespace {

std::string Megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// One line on the terminal, rewritten in place: files and bytes done, the rate, the time left.
void ShowProgress(const orvalis::publish::PublishProgress& p) {
  const double rate = p.seconds > 0 ? static_cast<double>(p.bytesDone) / p.seconds : 0;
  std::string left = "";
  if (rate > 0 && p.bytesDone < p.bytesTotal) {
    const auto seconds = static_cast<long>(static_cast<double>(p.bytesTotal - p.bytesDone) / rate);
    char text[32];
    std::snprintf(text, sizeof text, ", %ld:%02ld left", seconds / 60, seconds % 60);
    left = text;
  }
  std::fprintf(stderr, "\r\033[Kcompressing: %d of %d files, %s of %s, %s/s%s", p.filesDone,
               p.filesTotal, Megabytes(p.bytesDone).c_str(), Megabytes(p.bytesTotal).c_str(),
               Megabytes(static_cast<int64_t>(rate)).c_str(), left.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvalis;
  publish::PublishOptions options;
  options.jobs = platform::CPUCount();
  std::string gameDir, outDir;
  CLI::App app(
      "Turns GAME_DIR into a web root in OUT_DIR: files.xml, one .bz2 object per file and "
      "download.php. Publishing again only compresses what changed.",
      "orvalis-publish");
  app.add_option("--critical", options.criticalGlobs,
                 "Files hashed on every start (a glob on the list path; repeatable)");
  app.add_option("--once", options.onceGlobs,
                 "Files fetched only while missing (a glob on the list path; repeatable)");
  app.add_option("--self", options.self, "The launcher file inside GAME_DIR");
  app.add_option("--jobs", options.jobs, "Parallel jobs (default: the number of processors)")
      ->check(CLI::Range(1, 1024));
  app.add_option("GAME_DIR", gameDir, "The game folder")->required();
  app.add_option("OUT_DIR", outDir, "The web root to write")->required();
  if (const auto exitCode = cli::ParseCommandLine(app, argc, argv)) return *exitCode;
  options.gameDir = platform::FsPath(gameDir);
  options.outDir = platform::FsPath(outDir);
  platform::PrepareConsole();
  const bool terminal = platform::ErrorsGoToTerminal();
  if (terminal) options.progress = ShowProgress;
  try {
    const publish::PublishSummary s = publish::Publish(options);
    if (terminal) std::fprintf(stderr, "\r\033[K");
    std::printf("%d files: %d new, %d changed, %d unchanged, %d removed; %s written\n", s.files,
                s.added, s.changed, s.unchanged, s.removed, Megabytes(s.bytesWritten).c_str());
    return 0;
  } catch (const std::exception& e) {
    if (terminal) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "orvalis-publish: %s\n", e.what());
    return 1;
  }
}
