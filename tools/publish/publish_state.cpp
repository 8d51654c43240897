/*
 * Keeps the record by which a later publication decides whether an object may be reused. StateText
 * writes an optional publication line and then one line per object; ReadState takes the object
 * lines and RecordedPublication the number, each passing over the other's part. RecordObject takes
 * an object's identity from the disk, and StillRecorded compares it with the recorded one.
 */
#include "publish_state.h"

#include <sstream>

#include "platform/file_system.h"
#include "platform/files.h"

namespace orvalis::publish {
namespace fs = std::filesystem;

fs::path StateFile(const fs::path& outDir) { return outDir / ".orvalis-publish"; }

namespace {

constexpr char kPublicationLine[] = "publication ";

bool IsPublicationLine(const std::string& line) {
  // The array's size counts the closing zero byte, hence the - 1. A line shorter than the prefix
  // compares unequal.
  return line.compare(0, sizeof kPublicationLine - 1, kPublicationLine) == 0;
}

}  // namespace

uint64_t RecordedPublication(const fs::path& outDir) {
  std::error_code error;
  if (!fs::is_regular_file(StateFile(outDir), error)) return 0;
  std::istringstream lines(platform::ReadWholeFile(platform::Utf8Path(StateFile(outDir))));
  for (std::string line; std::getline(lines, line);) {
    if (!IsPublicationLine(line)) continue;
    const std::string digits = line.substr(sizeof kPublicationLine - 1);
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits, so stoull
    // cannot overflow; twenty digits could.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return 0;
    }
    return std::stoull(digits);
  }
  return 0;
}

PublishState ReadState(const fs::path& outDir) {
  PublishState state;
  std::error_code error;
  if (!fs::is_regular_file(StateFile(outDir), error)) return state;
  std::istringstream lines(platform::ReadWholeFile(platform::Utf8Path(StateFile(outDir))));
  for (std::string line; std::getline(lines, line);) {
    if (IsPublicationLine(line)) continue;
    std::istringstream fields(line);
    ObjectRecord record;
    std::string path;
    fields >> record.hash >> record.size >> record.modifiedNs >> record.inode;
    fields.get();  // the space before the path, which may hold spaces itself
    // One damaged line discards the whole record, also the lines already read, so no object is
    // reused on the strength of a partly readable file.
    if (!fields || !std::getline(fields, path) || path.empty()) return {};
    state[path] = record;
  }
  return state;
}

std::string StateText(const PublishState& state, uint64_t publication) {
  std::string text;
  if (publication != 0) text += kPublicationLine + std::to_string(publication) + '\n';
  for (const auto& [path, record] : state) {
    // The field order must match ReadState. The path comes last because it may hold spaces;
    // ListPathOf refuses control characters, so it cannot break the line.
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
  // An unlisted path or different content is settled here without looking at the disk.
  if (found == state.end() || found->second.hash != hash) return false;
  // Compares size, modification time and file identity without reading the object's content.
  const std::optional<ObjectRecord> now = RecordObject(object, hash);
  return now && now->size == found->second.size && now->modifiedNs == found->second.modifiedNs &&
         now->inode == found->second.inode;
}

}  // namespace orvalis::publish
