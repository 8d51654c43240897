// Stands in for the new launcher in the self-update test: proves that it was started, and from
// where, by writing its working folder to restarted.txt there.

#include <filesystem>

#include "platform/files.h"

int main() {
  using namespace orvalis;
  const std::string here = platform::Utf8Path(std::filesystem::current_path());
  platform::WriteWholeFile("restarted.txt", here + "\n");
  return 0;
}
