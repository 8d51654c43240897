#include "update/leftovers.h"

#include <filesystem>
#include <system_error>

#include "filelist/temporary_suffix.h"
#include "platform/files.h"

namespace orvalis::update {
namespace fs = std::filesystem;
namespace {

// True when `name` is longer than `ending` and ends with it.
bool EndsWith(const std::string& name, const std::string& ending) {
  return name.size() > ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

void RemoveLeftoverTemporaries(const std::string& folder, const std::string& suffix,
                               const std::set<std::string>& listed) {
  std::string root = folder;
  if (!root.empty() && root.find_last_of(platform::kFolderSeparators) != root.size() - 1) {
    root += platform::kFolderSeparator;
  }
  const std::string record = suffix + filelist::kRecordExtension;
  std::error_code error;
  fs::recursive_directory_iterator walk(platform::FsPath(root),
                                        fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& item = *walk;
    const std::string name = platform::Utf8Path(item.path().filename());
    const size_t ending = EndsWith(name, suffix)   ? suffix.size()
                          : EndsWith(name, record) ? record.size()
                                                   : 0;
    if (ending == 0) continue;
    std::error_code ignored;
    if (item.is_symlink(ignored) || !item.is_regular_file(ignored)) continue;
    const std::string path = platform::Utf8Path(item.path());
    const std::string relative = path.substr(root.size(), path.size() - root.size() - ending);
    // After a successful run no download is in progress: no record vouches for anything.
    const bool isRecord = ending == record.size();
    if (isRecord || listed.count(relative) == 0) fs::remove(item.path(), ignored);
  }
}

}  // namespace orvalis::update
