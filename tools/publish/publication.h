#pragma once
// What a publication is made of: the files of a game folder as the list names them, and what an
// earlier publication in the same web root recorded about them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::publish {

struct SourceFile {
  std::string listPath;              // relative to the game folder, "\" separators, UTF-8
  std::filesystem::path sourcePath;  // where its content is read
  bool critical = false;
  bool once = false;
  // Filled by the publication:
  std::string hash;  // 32 lower-case hex digits of the content's MD5
  int64_t contentSize = 0;
  int64_t objectSize = 0;  // the length of its .bz2 object
  double timestamp = 0.0;
};

struct ListedFile {
  std::string hash;
  int64_t size = 0;
  double timestamp = 0.0;
};

struct PreviousList {
  std::map<std::string, ListedFile> files;  // by list path
  std::optional<std::pair<std::string, ListedFile>> self;
  double newestStamp = 0.0;
};

// The web-root path of a list path's object: "/" separators and ".bz2".
std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& listPath);

// Every regular file below `gameDir`, in list-path order. Throws std::runtime_error naming the
// first file that cannot be published: a name with "*", "\", a control character or bytes that
// are no UTF-8, or a symbolic link that leads out of the folder.
std::vector<SourceFile> ScanGameFolder(const std::filesystem::path& gameDir);

// Reads OUT_DIR/files.xml when it exists. Throws std::runtime_error when it exists but is no
// list this tool could have written.
PreviousList ReadPreviousList(const std::filesystem::path& listFile);

// The list text: UTF-8, a root element, the optional self entry first, then one element per file
// with path, size, hash and timestamp in that order, and once="once" where asked.
std::string WriteList(const std::vector<SourceFile>& files, const SourceFile* self);

}  // namespace orvalis::publish
