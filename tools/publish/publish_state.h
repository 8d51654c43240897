#pragma once
// What the last completed publication put in the web root: for each object, the digest of the
// content it holds and the object's identity on the disk. A later publication reuses an object
// only when it is still the very file recorded, so an object that anything else replaced (a
// publication that stopped half-way, a hand edit) is made again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvalis::publish {

struct ObjectRecord {
  std::string hash;  // of the content the object unpacks to
  int64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t inode = 0;
};

using PublishState = std::map<std::string, ObjectRecord>;  // by list path

// The record's file in the web root.
std::filesystem::path StateFile(const std::filesystem::path& outDir);

// The record of the last completed publication; empty when there is none or it is damaged
// (then every object is made again).
PublishState ReadState(const std::filesystem::path& outDir);
// The record's text; `publication` (the number of the last signed publication) is kept in it
// when not 0.
std::string StateText(const PublishState& state, uint64_t publication);
// The number of the last signed publication that the record keeps; 0 when none.
uint64_t RecordedPublication(const std::filesystem::path& outDir);

// The record of the object at `object` holding content with `hash`; nothing when it is not a
// regular file.
std::optional<ObjectRecord> RecordObject(const std::filesystem::path& object,
                                         const std::string& hash);

// True when `object` is still the file that `recorded` describes and holds content `hash`.
bool StillRecorded(const PublishState& state, const std::string& listPath,
                   const std::filesystem::path& object, const std::string& hash);

}  // namespace orvalis::publish
