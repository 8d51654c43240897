/*
 * Chooses between native tools and a Windows build run through Wine, and rewrites paths to suit.
 */
#include "programs_under_test.h"

#include <algorithm>
#include <cstdlib>

namespace orvalis::test {

std::string Programs::Path(std::string path) const {
  if (!windows) return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  // The single quotes keep the shell from eating the backslashes: /tmp/a becomes 'Z:\tmp\a'.
  return "'Z:" + path + "'";
}

Programs ProgramsUnderTest(const std::string& publish, const std::string& update) {
  const char* windowsBuild = std::getenv("ORVALIS_WINDOWS_BUILD");
  // An empty variable counts as unset.
  if (windowsBuild == nullptr || *windowsBuild == '\0') return {publish, update, false};
  const char* wine = std::getenv("ORVALIS_WINE");
  const std::string run = std::string(wine != nullptr ? wine : "wine") + " " + windowsBuild;
  return {run + "/tools/publish/orvalis-publish.exe", run + "/apps/orvalis-update.exe", true};
}

}  // namespace orvalis::test
