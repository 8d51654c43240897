/*
 * Clears temporaries out of a folder tree in one walk over two name endings; which ending matched
 * decides whether the list is consulted.
 */
#include "update/leftovers.h"

#include <vector>

#include "filelist/temporary_suffix.h"
#include "platform/files.h"

namespace orvalis::update {

void RemoveLeftoverTemporaries(const std::string& folder, const std::string& suffix,
                               const std::function<bool(const std::string&)>& isListed) {
  std::string root = folder;
  // An empty folder gets no separator: adding one would turn relative names into paths from the
  // filesystem root.
  if (!root.empty() && root.find_last_of(platform::kFolderSeparators) != root.size() - 1) {
    root += platform::kFolderSeparator;
  }
  // The order matters: index 1 must stay the record's ending, as the test below relies on it.
  const std::vector<std::string> endings = {suffix, suffix + filelist::kRecordExtension};
  platform::ForEachFileEndingWith(root, endings, [&](const std::string& relative, size_t ending) {
    // After a successful run no download is in progress: no record vouches for anything.
    const bool isRecord = ending == 1;
    const std::string name = relative.substr(0, relative.size() - endings[ending].size());
    if (isRecord || !isListed(name)) platform::RemoveFile(root + relative);
  });
}

}  // namespace orvalis::update
