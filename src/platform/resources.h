#pragma once
// The executable's own resources. Linux executables carry none, so ours carry an archive
// appended to the ELF file: the entries' bytes, a directory, and a fixed footer that marks it.
//
//   [program] [entry bytes ...] [directory] [footer]
//   directory entry: type u32 | name length u16 | id i32 | name (UTF-8) | offset u64 | length u64
//   footer (32 bytes): "ORVRSRC1" | archive start u64 | directory offset u64 | count u32 | 0 u32
// All numbers little-endian; offsets count from the start of the file. An entry is named by an
// integer id when its name is empty, by the (case-insensitive) name otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

enum class ResourceType : uint32_t { Icon = 3, StringTable = 6, RawData = 10 };

struct Resource {
  ResourceType type = ResourceType::RawData;
  int32_t id = 0;
  std::string name;  // empty: the resource is named by `id`
  std::string data;
};

class ResourceArchive {
 public:
  // The resources appended to `file`. A file without an archive, or with one that is damaged in
  // any way (a footer that lies, offsets or lengths beyond the file, a truncated directory), has
  // none; nothing is ever read outside the file.
  static ResourceArchive Read(const std::string& file);
  // The running executable's resources.
  static const ResourceArchive& Own();

  std::optional<std::string> Find(ResourceType type, int32_t id) const;
  std::optional<std::string> Find(ResourceType type, std::string_view name) const;
  const std::vector<Resource>& Entries() const { return entries_; }
  // The bytes of the file before the archive: the program itself.
  uint64_t ProgramSize() const { return programSize_; }
  // Why the archive that the footer announces does not hold together; empty when it does, or
  // when the file carries no archive.
  const std::string& Damage() const { return damage_; }

 private:
  ResourceArchive& Damaged(std::string why);

  std::vector<Resource> entries_;
  uint64_t programSize_ = 0;
  std::string damage_;
};

// Throws std::runtime_error naming `file` and the damage when its archive is damaged: a tool
// must neither describe it as empty nor write a new archive after it, hiding the old one.
void RefuseDamagedArchive(const std::string& file, const ResourceArchive& archive);

// The archive bytes for `entries` when appended at offset `archiveStart`.
std::string BuildResourceArchive(const std::vector<Resource>& entries, uint64_t archiveStart);

// Rewrites `file` as its program bytes followed by an archive of `entries`, through a temporary
// file and a rename; the file keeps its mode. Throws std::runtime_error naming the file, also
// when its archive is damaged (the file is then left as it is).
void WriteResources(const std::string& file, const std::vector<Resource>& entries);

// Adds `resource` to `file`'s archive, replacing an entry of the same type and id or name, and
// keeping every other entry and the program byte for byte.
void PutResource(const std::string& file, const Resource& resource);

}  // namespace orvalis::platform
