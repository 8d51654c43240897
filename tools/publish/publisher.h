#pragma once
// Turns a game folder into a web root: files.xml, one .bz2 object per file, and download.php.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signing/ed25519_key.h"

namespace orvalis::publish {

// How far the compression has come.
struct PublishProgress {
  int filesDone = 0;
  int filesTotal = 0;
  int64_t bytesDone = 0;  // of the files' content
  int64_t bytesTotal = 0;
  double seconds = 0.0;  // since the compression began
};

struct PublishOptions {
  std::filesystem::path gameDir;
  std::filesystem::path outDir;
  std::vector<std::string> criticalGlobs;  // matched against list paths
  std::vector<std::string> onceGlobs;
  // The launcher files inside gameDir, one for each system they are for; or none.
  std::vector<std::string> self;
  int jobs = 1;
  // The publisher's key: the list is signed ("files.xml.sig") and gives every file's SHA-256.
  std::shared_ptr<const signing::SigningKey> signingKey;
  // A signed list is refused by launchers this many days after its publication; never when
  // nothing.
  std::optional<int> validDays;
  // Files whose content is larger than kMappedFileSize get a block map beside their object, and
  // their object's blocks end at the map's cuts; off: every object is one plain stream.
  bool blockMaps = true;
  // Every object, block map and pack of small files also lies under o/, named by its digest,
  // and the list names them; off: only the tree named by list paths, with no packs.
  bool immutableObjects = true;
  // Told of the progress at most five times a second, and once at the end; from any thread,
  // one call at a time. May be empty.
  std::function<void(const PublishProgress&)> progress;
};

// Files larger than this are cut into chunks and mapped (when PublishOptions::blockMaps).
inline constexpr int64_t kMappedFileSize = int64_t{1} << 20;

struct PublishSummary {
  int files = 0;
  int64_t bytesIn = 0;       // content of every listed file
  int64_t bytesOut = 0;      // objects of every listed file
  int64_t bytesWritten = 0;  // objects made by this publication
  int64_t mapBytes = 0;      // block maps of every listed file
  int added = 0, changed = 0, unchanged = 0, removed = 0;
  uint64_t publication = 0;  // the signed publication's number; 0 when unsigned
  // What the operator should know though it stopped nothing: a web root mended, entries of the
  // game folder left out. One sentence each.
  std::vector<std::string> notes;
};

// Publishes; an object whose file kept its digest keeps its stamp and is not compressed again
// (when the last completed publication recorded that very object), a new or changed file gets
// a stamp newer than every earlier one, objects of files that left the folder are removed.
// Every new object and the list are written under temporary names and flushed to the disk, then
// renamed, the list last: a publication that fails leaves the web root as it was. Refuses a web
// root that overlaps the game folder. Throws std::runtime_error with a message naming what
// could not be published.
PublishSummary Publish(const PublishOptions& options);

// True when `listPath` matches the glob ("/" in the glob stands for the list's "\").
bool MatchesGlob(const std::string& glob, const std::string& listPath);

}  // namespace orvalis::publish
