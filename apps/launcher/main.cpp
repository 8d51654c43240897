// orvalis-launcher: the launcher's entry point. Until its window arrives it loads what the
// window will start from and reports it on the terminal.

#include <unistd.h>

#include <cstdio>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell/startup.h"
#include "skin/png_pack.h"

namespace {

constexpr int kImagePackId = 1;

std::string Utf8(const std::u16string& text) { return orvalis::platform::Utf16ToUtf8(text); }

}  // namespace

int main() {
  using namespace orvalis;
  const std::string folder = platform::LauncherFolder();
  if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());

  try {
    shell::LoadStartupValues(platform::ResourceArchive::Own(), folder);
    if (!shell::AppSettings.skipShortcut) {
      shell::CreateDesktopIcon(platform::Utf8ToUtf16(platform::ExecutablePath()),
                               shell::AppSettings.shortcutName, platform::Utf8ToUtf16(folder),
                               u"Play Orvalis");
    }
  } catch (const std::exception& error) {
    // The error display; start-up goes on with what it has.
    platform::ShowErrorBox(platform::Utf8ToUtf16(error.what()));
  }
  const skin::TPngPack pack(kImagePackId);
  const shell::Choices choices = shell::LoadChoices(folder, {});

  const shell::Settings& s = shell::AppSettings;
  std::printf("news: %s\nupdate: %s\nshortcut: %s\nskip shortcut: %s\nstart job flag: %s\n",
              Utf8(s.newsUrl).c_str(), Utf8(s.updateUrl).c_str(), Utf8(s.shortcutName).c_str(),
              s.skipShortcut ? "yes" : "no", s.startJobFlag ? "yes" : "no");
  std::printf("update stamp: %.17g\ngame path: %s\nlanguage base: %d\nimages: %zu\n", s.updateStamp,
              Utf8(choices.gamePath).c_str(), choices.languageBase, pack.Entries().size());
  return 0;
}
