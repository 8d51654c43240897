/*
 * Unpacks every block of a mapped object by itself, wrapping its bit range as a stream of its own
 * for the decoder.
 */
#include "mapped_blocks.h"

#include "bz2/bz2_bits.h"
#include "bz2/bz2_block_pool.h"

namespace orvalis::test {

std::vector<std::string> DecodeEachBlock(const std::string& object, const patch::BlockMap& map) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(object.data());
  std::vector<std::string> blocks;
  for (size_t i = 0; i < map.chunks.size(); ++i) {
    std::string output;
    const int status = bz2::DecodeStream(
        bz2::BlockAsStream(bytes, map.chunks[i].startBit, map.EndBitOf(i), map.level),
        [&](const char* data, size_t size) {
          output.append(data, size);
          return true;
        });
    // A failed block still takes its place, so entry i stays that of map.chunks[i].
    blocks.push_back(status == BZ_STREAM_END ? output : std::string());
  }
  return blocks;
}

}  // namespace orvalis::test
