// Stands in for the launcher in the self-update test: runs one update job with the real engine
// against the address given as its argument, prints every status line it showed, and ends with
// 0 when the job hands over to a new launcher.

#include <csignal>
#include <cstdio>

#include "fixtures.h"
#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "update/downloader_thread.h"

int main(int argc, char** argv) {
  using namespace orvalis;
  if (argc != 2) {
    std::fprintf(stderr, "usage: stand_in_launcher URL\n");
    return 2;
  }
  // The update script asks the old launcher to end; this one ends by itself once it has said
  // what it showed.
  std::signal(SIGTERM, SIG_IGN);
  platform::BindMainThread();
  test::RecordingSink sink;
  platform::LockedTextList texts(platform::LoadTextBlock(platform::BuiltInStringTable(), 0));
  update::TaskbarProgress* const noTaskbar = nullptr;
  double stamp = 0.0;
  update::DownloadSettings settings;
  settings.address = platform::Utf8ToUtf16(argv[1]);
  settings.folder = u"system\\";
  settings.sink = &sink;
  settings.texts = &texts;
  update::TDownloaderThread job(stamp, noTaskbar, std::move(settings));
  job.Start();
  job.WaitFor();
  for (const std::string& line : sink.statusHistory) std::printf("%s\n", line.c_str());
  return job.Outcome().kind == update::JobOutcome::Kind::HandedOver ? 0 : 1;
}
