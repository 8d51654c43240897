/*
 * Builds the game's command and starts it as a detached process. StartGame passes on the list from
 * GameCommand, which checks the file's first two bytes to decide whether wine goes in front.
 */
#include "shell/commands.h"

#include <filesystem>

#include "filelist/file_record.h"
#include "platform/files.h"
#include "platform/process.h"

namespace orvalis::shell {
namespace {

bool IsWindowsProgram(const std::string& path) {
  platform::FileHandle file = platform::OpenForReading(path);
  char magic[2] = {};
  // A missing file or one shorter than two bytes gives false.
  return file.IsOpen() && file.Read(magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

std::vector<std::string> GameCommand(const std::string& launcherFolder,
                                     const std::u16string& gamePath) {
  const std::string game = launcherFolder + filelist::LocalPath(gamePath);
  if (IsWindowsProgram(game)) {
    const std::string wine = platform::FindProgram("wine");
    if (!wine.empty()) return {wine, game};
  }
  return {game};
}

int StartGame(const std::string& launcherFolder, const std::u16string& gamePath) {
  // With an error_code, current_path does not throw; on failure `here` is empty.
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string();
  return platform::SpawnDetached(GameCommand(launcherFolder, gamePath), here);
}

}  // namespace orvalis::shell
