#pragma once
// Turns a game folder into a web root: files.xml, one .bz2 object per file, and download.php.

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::publish {

struct PublishOptions {
  std::filesystem::path gameDir;
  std::filesystem::path outDir;
  std::vector<std::string> criticalGlobs;  // matched against list paths
  std::vector<std::string> onceGlobs;
  std::string self;  // the launcher file inside gameDir, or empty
  int jobs = 1;
};

struct PublishSummary {
  int files = 0;
  int64_t bytesIn = 0;   // content of every listed file
  int64_t bytesOut = 0;  // objects of every listed file
  int added = 0, changed = 0, unchanged = 0, removed = 0;
};

// Publishes; an object whose file kept its digest keeps its stamp and is not compressed again,
// a new or changed file gets a stamp newer than every earlier one, objects of files that left
// the folder are removed. Objects and the list are written under temporary names and renamed,
// the list last. Throws std::runtime_error with a message naming what could not be published.
PublishSummary Publish(const PublishOptions& options);

// True when `listPath` matches the glob ("/" in the glob stands for the list's "\").
bool MatchesGlob(const std::string& glob, const std::string& listPath);

}  // namespace orvalis::publish
