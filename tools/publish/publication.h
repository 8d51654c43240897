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
  bool executable = false;  // the owner may execute it: listed with executable="1"
  bool launcher = false;    // listed as a launcher ("self"), not as a game file
  std::string system;       // the system of a launcher listed among others ("linux-x86_64")
  // Filled by the publication:
  std::string hash;    // 32 lower-case hex digits of the content's MD5
  std::string sha256;  // 64 lower-case hex digits of its SHA-256, for a signed list; or empty
  int64_t contentSize = 0;
  int64_t objectSize = 0;  // the length of its .bz2 object
  // 64 lower-case hex digits of the SHA-256 of its block map, when its object has one; or empty.
  std::string map;
  // 64 lower-case hex digits of the SHA-256 of its object: the object's immutable name.
  std::string object;
  // The immutable pack its object lies in (a small file's), and where in it; or empty and -1.
  std::string pack;
  int64_t packOffset = -1;
  double timestamp = 0.0;
};

struct ListedFile {
  std::string hash;
  int64_t size = 0;
  double timestamp = 0.0;
  std::string map;     // the SHA-256 of its block map, or empty
  std::string object;  // the SHA-256 of its object, or empty (an earlier publisher's list)
  std::string pack;    // the pack that holds its object, or empty
};

struct PreviousList {
  std::map<std::string, ListedFile> files;   // by list path
  std::map<std::string, ListedFile> selves;  // the launchers, by list path
  double newestStamp = 0.0;
};

// The web-root path of a list path's object: "/" separators and ".bz2".
std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& listPath);
// The path of the block map beside an object: the object's path and ".map".
std::filesystem::path MapPath(const std::filesystem::path& object);

// True when `path` is `root` or lies below it (both canonical).
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& root);

struct GameFolder {
  std::vector<SourceFile> files;     // in list-path order
  std::vector<std::string> skipped;  // "path: what it is" for FIFOs, sockets and devices
};

// Every regular file below `gameDir`; linked folders that stay inside the game folder are
// followed, and what is no regular file (a FIFO, a socket, a device) is left out and named.
// Throws std::runtime_error naming every entry that cannot be published, one a line: a name with
// "*", "\", a control character or bytes that are no UTF-8, a symbolic link that leads out of
// the folder, a linked folder that contains itself; or two paths that differ only in letter case
// (the launcher would keep only one of them).
GameFolder ScanGameFolder(const std::filesystem::path& gameDir);

// Reads OUT_DIR/files.xml when it exists. Throws std::runtime_error when it exists but is no
// list this tool could have written.
PreviousList ReadPreviousList(const std::filesystem::path& listFile);

// The list text: UTF-8, a root element, the launchers first, then one element per file with path,
// size, hash and timestamp in that order, once="once" where asked, executable="1" for files to be
// written executable, the content's length, for a signed list its sha256, and the SHA-256 of its
// block map when it has one (map="..."), the SHA-256 of its object (object="..."), and for a
// small file the pack that holds its object and where (pack="..." offset="N"); earlier
// launchers ignore those. The first launcher
// is the "self" element every launcher reads; the others are "self" elements inside it, which
// earlier launchers do not read, each with the system it is for.
std::string WriteList(const std::vector<SourceFile>& files,
                      const std::vector<const SourceFile*>& launchers);

}  // namespace orvalis::publish
