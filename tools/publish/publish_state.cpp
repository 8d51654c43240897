#include "publish_state.h"

#include <sstream>

#include "platform/file_system.h"
#include "platform/files.h"

namespace orvalis::publish {
namespace fs = std::filesystem;

fs::path StateFile(const fs::path& outDir) { return outDir / ".orvalis-publish"; }

PublishState ReadState(const fs::path& outDir) {
  PublishState state;
  std::error_code error;
  if (!fs::is_regular_file(StateFile(outDir), error)) return state;
  std::istringstream lines(platform::ReadWholeFile(platform::Utf8Path(StateFile(outDir))));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ObjectRecord record;
    std::string path;
    fields >> record.hash >> record.size >> record.modifiedNs >> record.inode;
    fields.get();  // the space before the path, which may hold spaces itself
    if (!fields || !std::getline(fields, path) || path.empty()) return {};
    state[path] = record;
  }
  return state;
}

std::string StateText(const PublishState& state) {
  std::string text;
  for (const auto& [path, record] : state) {
    text += record.hash + ' ' + std::to_string(record.size) + ' ' +
            std::to_string(record.modifiedNs) + ' ' + std::to_string(record.inode) + ' ' + path +
            '\n';
  }
  return text;
}

std::optional<ObjectRecord> RecordObject(const fs::path& object, const std::string& hash) {
  const auto identity = platform::PlainFileIdentity(platform::Utf8Path(object));
  if (!identity) return std::nullopt;
  return ObjectRecord{hash, identity->size, identity->modifiedNs, identity->id};
}

bool StillRecorded(const PublishState& state, const std::string& listPath, const fs::path& object,
                   const std::string& hash) {
  const auto found = state.find(listPath);
  if (found == state.end() || found->second.hash != hash) return false;
  const std::optional<ObjectRecord> now = RecordObject(object, hash);
  return now && now->size == found->second.size && now->modifiedNs == found->second.modifiedNs &&
         now->inode == found->second.inode;
}

}  // namespace orvalis::publish
