#include "shell/commands.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "filelist/file_record.h"
#include "platform/files.h"
#include "platform/process.h"

namespace orvalis::platform {
extern const char kLinkTable[];
}  // namespace orvalis::platform

namespace orvalis::shell {
namespace {

const std::map<std::string, std::string>& Links() {
  static const std::map<std::string, std::string> links = [] {
    std::map<std::string, std::string> table;
    std::istringstream lines(platform::kLinkTable);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return table;
  }();
  return links;
}

bool IsWindowsProgram(const std::string& path) {
  const platform::FileHandle file = platform::OpenForReading(path);
  char magic[2] = {};
  return file.IsOpen() && ::read(file.Fd(), magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

std::string LinkTarget(const std::string& button) {
  const auto found = Links().find(button);
  return found == Links().end() ? std::string() : found->second;
}

std::vector<std::string> GameCommand(const std::string& launcherFolder,
                                     const std::u16string& gamePath) {
  const std::string game = launcherFolder + filelist::LocalPath(gamePath);
  if (IsWindowsProgram(game)) {
    const std::string wine = platform::FindProgram("wine");
    if (!wine.empty()) return {wine, game};
  }
  return {game};
}

void StartGame(const std::string& launcherFolder, const std::u16string& gamePath) {
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string();
  platform::SpawnDetached(GameCommand(launcherFolder, gamePath), here);
}

}  // namespace orvalis::shell
