// orvalis-publish: turns a game folder into the web root an Orvalis update server serves.

#include <cstdio>
#include <thread>

#include "common/command_line.h"
#include "platform/process.h"
#include "publisher.h"

int main(int argc, char** argv) {
  using namespace orvalis;
  publish::PublishOptions options;
  options.jobs = platform::CPUCount();
  std::string gameDir, outDir;
  CLI::App app(
      "Turns GAME_DIR into a web root in OUT_DIR: files.xml, one .bz2 object per file and "
      "download.php. Publishing again only compresses what changed.",
      "orvalis-publish");
  app.set_version_flag("--version", std::string("orvalis-publish ") + ORVALIS_VERSION);
  app.add_option("--critical", options.criticalGlobs,
                 "Files hashed on every start (a glob on the list path; repeatable)");
  app.add_option("--once", options.onceGlobs,
                 "Files fetched only while missing (a glob on the list path; repeatable)");
  app.add_option("--self", options.self, "The launcher file inside GAME_DIR");
  app.add_option("--jobs", options.jobs, "Parallel jobs (default: the number of processors)")
      ->check(CLI::Range(1, 1024));
  app.add_option("GAME_DIR", gameDir, "The game folder")->required();
  app.add_option("OUT_DIR", outDir, "The web root to write")->required();
  if (const auto exitCode = tools::ParseCommandLine(app, argc, argv)) return *exitCode;
  options.gameDir = gameDir;
  options.outDir = outDir;
  try {
    const publish::PublishSummary s = publish::Publish(options);
    std::printf(
        "%d files, %lld bytes in, %lld bytes out; %d new, %d changed, %d unchanged, %d "
        "removed\n",
        s.files, static_cast<long long>(s.bytesIn), static_cast<long long>(s.bytesOut), s.added,
        s.changed, s.unchanged, s.removed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-publish: %s\n", e.what());
    return 1;
  }
}
