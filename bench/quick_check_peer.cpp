// The peer of the quick-check benchmark: what a quick check cannot avoid doing, parsing the list
// with pugixml and one stat per listed path, and nothing else.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quick_check_peer FILES_XML GAME_DIR\n");
    return 2;
  }
  pugi::xml_document document;
  if (!document.load_file(argv[1])) return 1;
  const std::string root = std::string(argv[2]) + "/";
  long present = 0;
  for (const pugi::xml_node& node : document.document_element().children()) {
    std::string path = root + node.attribute("path").value();
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ++present;
  }
  std::printf("%ld\n", present);
  return 0;
}
