/*
 * Finds pictures by id in one sealed resource and hands their datastreams to the decoder. Load
 * undoes the XOR with the trailing digest, checks the result against that digest and walks the
 * entry table into Entries_; GetImage and ImageSize then look up an offset there and read from
 * Data. BuildPackContent and SealPack produce the same layout in the opposite direction, so a
 * change to one side must be matched in the other.
 */
#include "skin/png_pack.h"

#include <cstring>
#include <stdexcept>

#include "platform/application_end.h"
#include "platform/sha1.h"

namespace orvalis::skin {
namespace {

constexpr size_t kSealSize = 20;
constexpr size_t kEntrySize = 12;

uint32_t ReadU32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Little-endian whatever the host's byte order: 34 12 00 00 gives 0x1234. The cast to uint8_t
  // keeps a char above 0x7F from being sign-extended over the higher bytes.
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void WriteU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A damaged or missing pack: the launcher cannot show its window, and ends saying nothing.
[[noreturn]] void Damaged() { throw platform::ApplicationEnd{1}; }

}  // namespace

TPngPack::TPngPack(std::optional<int> identifier, const platform::ResourceArchive& resources)
    : resources_(resources) {
  Load(identifier);
}

void TPngPack::Load(std::optional<int> identifier) {
  if (!identifier) return;
  Data.clear();
  Entries_.clear();
  const std::optional<std::string> resource =
      resources_.Find(platform::ResourceType::RawData, *identifier);
  // Room for one entry is required because n - kEntrySize below would otherwise wrap around.
  if (!resource || resource->size() < kSealSize + kEntrySize) Damaged();

  const size_t n = resource->size() - kSealSize;
  const std::string seal = resource->substr(n);
  Data = resource->substr(0, n);
  for (size_t i = 0; i < n; ++i) Data[i] = static_cast<char>(Data[i] ^ seal[i % kSealSize]);
  const platform::Sha1Digest digest = platform::Sha1(Data.data(), n);
  if (std::memcmp(digest.data(), seal.data(), kSealSize) != 0) Damaged();

  // The table is read backwards from the end of the content up to the entry at offset 0.
  for (size_t at = n - kEntrySize;; at -= kEntrySize) {
    const TEntry entry{static_cast<int32_t>(ReadU32(Data, at)), ReadU32(Data, at + 4),
                       ReadU32(Data, at + 8)};
    // Entries_ ends up in reverse table order. With images of 100 and 50 bytes, n is 174: the
    // entry at 162 has Offset 100, the one at 150 has Offset 0 and ends the walk.
    Entries_.push_back(entry);
    if (entry.Offset == 0) break;
    if (at < kEntrySize) Damaged();  // the start of the content, and no entry at offset 0
  }
}

void TPngPack::GetImage(int id, ui::TPngImage& image) const {
  const TEntry* entry = EntryOf(id);
  if (entry == nullptr) throw std::runtime_error(std::to_string(id) + " - no such image!");
  image.LoadFromStream(Data, entry->Offset);
}

std::optional<ui::PictureSize> TPngPack::ImageSize(int id) const {
  const TEntry* entry = EntryOf(id);
  if (entry == nullptr) return std::nullopt;
  return ui::PngSize(Data, entry->Offset);
}

const TEntry* TPngPack::EntryOf(int id) const {
  for (const TEntry& entry : Entries_) {
    if (entry.Id == id) return &entry;
  }
  return nullptr;
}

std::string SealPack(const std::string& content) {
  const platform::Sha1Digest digest = platform::Sha1(content.data(), content.size());
  std::string pack = content;
  // The digest was taken before this step, since Load compares it with the unscrambled content.
  for (size_t i = 0; i < pack.size(); ++i)
    pack[i] = static_cast<char>(pack[i] ^ digest[i % kSealSize]);
  pack.append(reinterpret_cast<const char*>(digest.data()), kSealSize);
  return pack;
}

std::string BuildPackContent(const std::vector<std::pair<int32_t, std::string>>& images) {
  std::string content, table;
  for (const auto& [id, png] : images) {
    WriteU32(table, static_cast<uint32_t>(id));
    WriteU32(table, 0);
    WriteU32(table, static_cast<uint32_t>(content.size()));
    content += png;
  }
  return content + table;
}

}  // namespace orvalis::skin
