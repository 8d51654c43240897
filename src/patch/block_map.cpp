/*
 * Turns a block map into its published bytes and back. A record stores only its block's length in
 * bits, so MapBytes takes the difference of neighbouring block starts and ParseBlockMap adds the
 * lengths up again, beginning right after the stream's header. Writing checks nothing, while
 * reading returns a map only once its parameters, level, record count and block positions have
 * passed.
 */
#include "patch/block_map.h"

#include <cstring>

#include "signing/sha256.h"

namespace orvalis::patch {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'B', 'M', 'A', 'P', '1'};
// magic, minimum, average, maximum, table, level, object length, chunk count.
constexpr size_t kHeaderSize = 8 + 4 * 4 + 4 + 8 + 4;
// A chunk's length, its block's length in bits (the blocks follow one another from the first
// one after the stream's header), its digest.
constexpr size_t kRecordSize = 4 + 4 + 16;
// The bits of a stream's header ("BZh9") and of its end marker (a magic and the CRC).
constexpr uint64_t kHeaderBits = 32;
constexpr uint64_t kEndMarkerBits = 80;
// A block's magic, its CRC and the least that follows them.
constexpr uint64_t kShortestBlockBits = 48 + 32 + 1 + 24;

// Bits above the lowest `bytes` bytes are dropped without notice, so the value must fit its field.
// Put(out, 0x1234, 4) appends 34 12 00 00.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Moves `at` past the field, so the order of the calls is the layout. It does no bounds check:
// ParseBlockMap has to compare sizes before it reads.
uint64_t Get(std::string_view bytes, size_t& at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  }
  at += count;
  return value;
}

std::optional<BlockMap> Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace

ChunkDigest DigestOf(const uint8_t* data, size_t size) {
  signing::Sha256 sha;
  sha.Update(data, size);
  const signing::Sha256Digest whole = sha.Finish();
  ChunkDigest digest{};
  std::memcpy(digest.data(), whole.data(), digest.size());
  return digest;
}

// Summed in 64 bits, as the 32-bit chunk lengths of a large file can add up to more than 4 GB.
uint64_t BlockMap::FileLength() const {
  uint64_t length = 0;
  for (const MappedChunk& chunk : chunks) length += chunk.length;
  return length;
}

std::string MapBytes(const BlockMap& map) {
  std::string out(kMagic, sizeof kMagic);
  Put(out, map.parameters.minimum, 4);
  Put(out, map.parameters.average, 4);
  Put(out, map.parameters.maximum, 4);
  Put(out, map.parameters.table, 4);
  Put(out, static_cast<uint64_t>(map.level), 4);
  Put(out, map.objectLength, 8);
  Put(out, map.chunks.size(), 4);
  for (size_t i = 0; i < map.chunks.size(); ++i) {
    const MappedChunk& chunk = map.chunks[i];
    Put(out, chunk.length, 4);
    // The start bit itself is not stored, so the first chunk must start at bit 32, where the
    // parser begins counting.
    Put(out, map.EndBitOf(i) - chunk.startBit, 4);
    out.append(reinterpret_cast<const char*>(chunk.digest.data()), chunk.digest.size());
  }
  return out;
}

std::optional<BlockMap> ParseBlockMap(std::string_view bytes, std::string* why) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return Refuse(why, "not a block map");
  }
  BlockMap map;
  size_t at = sizeof kMagic;
  map.parameters.minimum = static_cast<uint32_t>(Get(bytes, at, 4));
  map.parameters.average = static_cast<uint32_t>(Get(bytes, at, 4));
  map.parameters.maximum = static_cast<uint32_t>(Get(bytes, at, 4));
  map.parameters.table = static_cast<uint32_t>(Get(bytes, at, 4));
  const uint64_t level = Get(bytes, at, 4);
  map.objectLength = Get(bytes, at, 8);
  const uint64_t count = Get(bytes, at, 4);
  if (!AreUsable(map.parameters)) return Refuse(why, "chunking parameters this launcher lacks");
  if (level < 1 || level > 9) return Refuse(why, "no bzip2 level");
  map.level = static_cast<int>(level);
  // Dividing the real size bounds `count` by the bytes at hand before the resize below allocates
  // for it. With a 40-byte header and 24-byte records, a count of 2 needs exactly 88 bytes.
  if (count == 0 || (bytes.size() - kHeaderSize) / kRecordSize != count ||
      (bytes.size() - kHeaderSize) % kRecordSize != 0) {
    return Refuse(why, "the chunk records do not fill the map");
  }
  // Keeps objectLength * 8 in the last check from wrapping around.
  if (map.objectLength > UINT64_MAX / 16) return Refuse(why, "an object longer than any");
  map.chunks.resize(count);
  uint64_t bit = kHeaderBits;
  for (MappedChunk& chunk : map.chunks) {
    chunk.length = static_cast<uint32_t>(Get(bytes, at, 4));
    const uint64_t blockBits = Get(bytes, at, 4);
    std::memcpy(chunk.digest.data(), bytes.data() + at, chunk.digest.size());
    at += chunk.digest.size();
    if (chunk.length == 0 || chunk.length > map.parameters.maximum) {
      return Refuse(why, "a chunk longer than the parameters allow");
    }
    if (blockBits < kShortestBlockBits) return Refuse(why, "a block shorter than any");
    chunk.startBit = bit;
    bit += blockBits;
  }
  map.endBit = bit;
  // One block of 1000 bits ends at bit 1032; with the 80 bits of the end marker that makes 1112,
  // so the object must have at least 139 bytes.
  if (map.endBit + kEndMarkerBits > map.objectLength * 8) {
    return Refuse(why, "the blocks do not fit the object");
  }
  return map;
}

}  // namespace orvalis::patch
