#pragma once
// The sealed image pack: the skin's PNG images in one raw-data resource, scrambled with and
// sealed by the SHA-1 digest of their content.
//
//   resource = content XOR digest (repeated every 20 bytes) | digest of the content (20 bytes)
//   content  = PNG datastreams ... | entry table (12-byte TEntry each, the Offset 0 entry first)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "ui/png_image.h"

namespace orvalis::skin {

struct TEntry {
  int32_t Id = 0;
  uint32_t Reserved = 0;
  uint32_t Offset = 0;
};

class TPngPack {
 public:
  // With an identifier, loads the pack at once (see Load); without one the pack stays empty.
  explicit TPngPack(std::optional<int> identifier = std::nullopt,
                    const platform::ResourceArchive& resources = platform::ResourceArchive::Own());

  // Reads, unscrambles and verifies raw data `identifier` and reads its entry table, replacing
  // what an earlier load left. A missing or damaged pack raises platform::ApplicationEnd with
  // exit code 1, without a message. Main thread.
  void Load(std::optional<int> identifier);

  // Makes `image` hold the pack's image `id`. Throws std::runtime_error "<id> - no such image!"
  // when no entry carries it; the decoder's errors reach the caller unchanged. It only reads the
  // loaded pack: threads may take images from it at once.
  void GetImage(int id, ui::TPngImage& image) const;
  // The size that image `id` declares, read from its header without decoding it; nullopt when
  // no entry carries it or its header is no PNG's.
  std::optional<ui::PictureSize> ImageSize(int id) const;

  const std::vector<TEntry>& Entries() const { return Entries_; }

 private:
  const TEntry* EntryOf(int id) const;

  const platform::ResourceArchive& resources_;
  std::string Data;  // the unscrambled content
  std::vector<TEntry> Entries_;
};

// Seals `content` (PNG datastreams followed by the entry table) into a pack resource.
std::string SealPack(const std::string& content);

// The content of a pack holding `images` (id, PNG datastream) back to back, with the table laid
// out so that Load reads every entry: the first image sits at offset 0 and its entry comes first.
std::string BuildPackContent(const std::vector<std::pair<int32_t, std::string>>& images);

}  // namespace orvalis::skin
