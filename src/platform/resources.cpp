/*
 * Keeps resources in an archive appended to a program file: the program's bytes, then the entries'
 * data, a directory and a fixed-size footer. Reading goes backwards, from the footer at the file's
 * end to the directory and from there to the data. Writing rereads the file, cuts the old archive
 * off and appends a whole new one. An archive that fails a check yields no entries, only a reason,
 * and both writing functions throw on it before they change the file.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace orvalis::platform {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'R', 'S', 'R', 'C', '1'};
// Magic 8, archive start 8, directory start 8, entry count 4 and a zero word 4.
constexpr uint64_t kFooterSize = 32;
// Type, name length, id, data offset and data length; the name's own bytes come on top.
constexpr uint64_t kFixedEntrySize = 4 + 2 + 4 + 8 + 8;

template <typename T>
T ReadLe(const char* p) {
  // Goes from the last byte to the first: the bytes 34 12 give 0x12, then 0x1234, whatever the
  // machine's byte order.
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>(value << 8 | static_cast<uint8_t>(p[i]));
  return value;
}

template <typename T>
void WriteLe(std::string& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF));
  }
}

// A named entry never equals an unnamed one, and the id counts only when both names are empty.
bool SameResource(const Resource& a, const Resource& b) {
  if (a.type != b.type || a.name.empty() != b.name.empty()) return false;
  return a.name.empty() ? a.id == b.id : SameIgnoringAsciiCase(a.name, b.name);
}

}  // namespace

ResourceArchive ResourceArchive::Read(const std::string& file) {
  ResourceArchive archive;
  FileHandle handle = OpenForReading(file);
  const int64_t size = handle.IsOpen() ? handle.Size() : -1;
  if (size < 0) return archive;
  const auto fileSize = static_cast<uint64_t>(size);
  // Stands for a file without an archive: the whole file is program, and a new archive goes after
  // its end.
  archive.programSize_ = fileSize;
  std::string footer;
  if (fileSize < kFooterSize || !handle.ReadAt(fileSize - kFooterSize, kFooterSize, footer) ||
      std::memcmp(footer.data(), kMagic, sizeof kMagic) != 0) {
    return archive;
  }
  const auto start = ReadLe<uint64_t>(footer.data() + 8);
  const auto directory = ReadLe<uint64_t>(footer.data() + 16);
  const auto count = ReadLe<uint32_t>(footer.data() + 24);
  const uint64_t directoryEnd = fileSize - kFooterSize;
  if (start > directory || directory > directoryEnd) {
    return archive.Damaged("its footer places the archive outside the file");
  }
  // An entry takes at least 26 bytes, so a directory of 100 bytes can hold 3 at most. Dividing
  // avoids the overflow that multiplying the count could bring.
  if (count > (directoryEnd - directory) / kFixedEntrySize) {
    return archive.Damaged("its footer counts more entries than its directory holds");
  }
  std::string bytes;
  if (!handle.ReadAt(directory, directoryEnd - directory, bytes)) {
    return archive.Damaged("its directory cannot be read");
  }

  std::vector<Resource> entries;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kFixedEntrySize) return archive.Damaged("its directory is cut short");
    Resource resource;
    resource.type = static_cast<ResourceType>(ReadLe<uint32_t>(bytes.data() + at));
    const auto nameLength = ReadLe<uint16_t>(bytes.data() + at + 4);
    resource.id = ReadLe<int32_t>(bytes.data() + at + 6);
    at += 10;
    // The name plus the two 8-byte numbers after it must still fit, so the reads below stay inside
    // the buffer.
    if (bytes.size() - at < nameLength + 16u) return archive.Damaged("its directory is cut short");
    resource.name.assign(bytes.data() + at, nameLength);
    at += nameLength;
    const auto offset = ReadLe<uint64_t>(bytes.data() + at);
    const auto length = ReadLe<uint64_t>(bytes.data() + at + 8);
    at += 16;
    // Comparing with the room left avoids overflow in offset + length. With the directory at 1300,
    // offset 1200 admits a length of 100 but not 101.
    if (offset < start || offset > directory || length > directory - offset ||
        !handle.ReadAt(offset, length, resource.data)) {
      return archive.Damaged("entry " + std::to_string(i + 1) + " lies outside the archive");
    }
    entries.push_back(std::move(resource));
  }
  // Handed over only after every entry has passed, so a damaged archive never shows part of its
  // list.
  archive.entries_ = std::move(entries);
  archive.programSize_ = start;
  return archive;
}

ResourceArchive& ResourceArchive::Damaged(std::string why) {
  damage_ = std::move(why);
  return *this;
}

void RefuseDamagedArchive(const std::string& file, const ResourceArchive& archive) {
  if (archive.Damage().empty()) return;
  throw std::runtime_error(file + ": its resource archive is damaged (" + archive.Damage() +
                           "); nothing was written to it. Rebuild the launcher or take a fresh "
                           "copy of it.");
}

const ResourceArchive& ResourceArchive::Own() {
  // Read once, at the first call; later changes to the file are not seen.
  static const ResourceArchive archive = Read(ExecutablePath());
  return archive;
}

std::optional<std::string> ResourceArchive::Find(ResourceType type, int32_t id) const {
  for (const Resource& r : entries_) {
    if (r.type == type && r.name.empty() && r.id == id) return r.data;
  }
  return std::nullopt;
}

std::optional<std::string> ResourceArchive::Find(ResourceType type, std::string_view name) const {
  for (const Resource& r : entries_) {
    if (r.type == type && !r.name.empty() && SameIgnoringAsciiCase(r.name, name)) {
      return r.data;
    }
  }
  return std::nullopt;
}

std::string BuildResourceArchive(const std::vector<Resource>& entries, uint64_t archiveStart) {
  std::string archive;
  std::vector<uint64_t> offsets;
  for (const Resource& r : entries) {
    // Offsets count from the start of the file, so the result must be placed exactly at
    // archiveStart. With 1000 and data of 200 and 100 bytes, they are 1000 and 1200, and the
    // directory starts at 1300.
    offsets.push_back(archiveStart + archive.size());
    archive += r.data;
  }
  const uint64_t directory = archiveStart + archive.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Resource& r = entries[i];
    if (r.name.size() > 0xFFFF) throw std::runtime_error("resource name too long: " + r.name);
    WriteLe<uint32_t>(archive, static_cast<uint32_t>(r.type));
    WriteLe<uint16_t>(archive, static_cast<uint16_t>(r.name.size()));
    WriteLe<int32_t>(archive, r.id);
    archive += r.name;
    WriteLe<uint64_t>(archive, offsets[i]);
    WriteLe<uint64_t>(archive, r.data.size());
  }
  archive.append(kMagic, sizeof kMagic);
  WriteLe<uint64_t>(archive, archiveStart);
  WriteLe<uint64_t>(archive, directory);
  WriteLe<uint32_t>(archive, static_cast<uint32_t>(entries.size()));
  // Fills the footer up to kFooterSize; Read does not look at it.
  WriteLe<uint32_t>(archive, 0);
  return archive;
}

void WriteResources(const std::string& file, const std::vector<Resource>& entries) {
  const ResourceArchive current = ResourceArchive::Read(file);
  RefuseDamagedArchive(file, current);
  std::string content = ReadWholeFile(file);
  // Drops the old archive, so repeated writes do not pile up archives.
  content.resize(current.ProgramSize());
  content += BuildResourceArchive(entries, current.ProgramSize());
  WriteWholeFile(file, content, kKeepMode);
}

void PutResource(const std::string& file, const Resource& resource) {
  const ResourceArchive current = ResourceArchive::Read(file);
  RefuseDamagedArchive(file, current);
  std::vector<Resource> entries = current.Entries();
  // A match is replaced where it stands, which keeps the order of the entries; otherwise the
  // resource goes last.
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Resource& r) { return SameResource(r, resource); });
  if (found != entries.end()) {
    *found = resource;
  } else {
    entries.push_back(resource);
  }
  WriteResources(file, entries);
}

}  // namespace orvalis::platform
