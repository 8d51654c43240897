#pragma once
// The block map published beside a large file's object ("<path>.bz2.map"): how the file was cut
// into chunks, and for each chunk its length, a digest of its bytes and the bit where the one
// bzip2 block that holds it starts in the object. A launcher that holds an earlier version of
// the file fetches only the blocks of the chunks it lacks, and can decode each one alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/content_chunks.h"

namespace orvalis::patch {

// The first 16 bytes of the chunk's SHA-256. The file as a whole is still judged by the list's
// digests; this only finds chunks that are already at hand.
using ChunkDigest = std::array<uint8_t, 16>;

ChunkDigest DigestOf(const uint8_t* data, size_t size);

struct MappedChunk {
  uint32_t length = 0;
  uint64_t startBit = 0;  // of its block's magic in the object
  ChunkDigest digest{};
};

struct BlockMap {
  ChunkParameters parameters;
  int level = 9;              // the stream's block size digit
  uint64_t objectLength = 0;  // bytes of the object
  uint64_t endBit = 0;        // where the end-of-stream marker starts
  std::vector<MappedChunk> chunks;

  // Where the block of chunk `i` ends: where the next one starts, or the end marker.
  uint64_t EndBitOf(size_t i) const {
    return i + 1 < chunks.size() ? chunks[i + 1].startBit : endBit;
  }
  uint64_t FileLength() const;
};

// The most a map may hold: far beyond a map of any file (24 bytes per chunk of about 160 KB).
inline constexpr size_t kLargestMap = size_t{16} << 20;

// The map's bytes: a magic, the parameters, then one record per chunk, little-endian.
std::string MapBytes(const BlockMap& map);

// Reads a map; nothing, with *why saying what is wrong, when the bytes are no map this version
// can use: another magic, a size that is not the records', parameters it cannot chunk with,
// blocks that do not fit inside the object, or a chunk longer than the largest.
std::optional<BlockMap> ParseBlockMap(std::string_view bytes, std::string* why);

}  // namespace orvalis::patch
