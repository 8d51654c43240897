// Content-defined chunks, the compression that ends a bzip2 block at each cut, and the block map
// that says where each block starts.

#include "patch/block_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bz2/bz2_bits.h"
#include "fixtures.h"
#include "mapped_blocks.h"
#include "patch/content_chunks.h"
#include "patch/mapped_compressor.h"
#include "test_data.h"

namespace orvalis::test {
namespace {

using patch::BlockMap;
using patch::ChunkParameters;

// The chunk lengths of `content`, fed to the chunker in pieces of `piece` bytes.
std::vector<size_t> Cuts(const std::string& content, size_t piece,
                         const ChunkParameters& parameters = {}) {
  patch::ContentChunker chunker(parameters);
  std::vector<size_t> lengths;
  size_t length = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  // A cut can fall anywhere in a piece, so `length` runs on across pieces and only a cut resets
  // it. A chunk that spans several pieces is therefore counted once, at its full length.
  for (size_t at = 0; at < content.size();) {
    const size_t size = std::min(piece, content.size() - at);
    for (size_t used = 0; used < size;) {
      bool cut = false;
      // Scan may stop before the end of what it is given. It returns how many bytes it took, and
      // the inner loop hands it the rest of the piece until all of it is used.
      const size_t taken = chunker.Scan(bytes + at + used, size - used, &cut);
      used += taken;
      length += taken;
      if (cut) {
        lengths.push_back(length);
        length = 0;
      }
    }
    at += size;
  }
  // The bytes after the last cut form a chunk that no cut announces. When the content ends exactly
  // on a cut, `length` is 0 and no empty chunk is added.
  if (length > 0) lengths.push_back(length);
  return lengths;
}

// The chunks themselves.
std::set<std::string> Chunks(const std::string& content) {
  // A set keeps equal chunks once, so comparisons built on it count distinct chunks, wherever they
  // lie in the file.
  std::set<std::string> chunks;
  size_t at = 0;
  for (size_t length : Cuts(content, 1 << 20)) {
    chunks.insert(content.substr(at, length));
    at += length;
  }
  return chunks;
}

struct Mapped {
  std::string object;
  BlockMap map;
};

Mapped Compress(const std::string& content, size_t piece = 1 << 20) {
  Mapped mapped;
  // The sink appends to `mapped.object` through a reference, so the object counts as whole only
  // once Finish has returned.
  patch::MappedCompressor compressor(9, ChunkParameters{}, [&](const char* data, size_t size) {
    mapped.object.append(data, size);
  });
  for (size_t at = 0; at < content.size(); at += piece) {
    compressor.Feed(content.data() + at, std::min(piece, content.size() - at));
  }
  mapped.map = compressor.Finish();
  return mapped;
}

TEST(ContentChunks, CutsDependOnTheContentAloneAndAChangeMovesOnlyTheCutsNearIt) {
  const std::string content = MakeContent(6 << 20, 7) + MakeNoise(2 << 20, 8);
  const ChunkParameters parameters;
  const std::vector<size_t> whole = Cuts(content, content.size());
  // The chunker has to carry its state between calls: fed a byte at a time, or in pieces of 65537
  // that line up with no power of two, it must find the cuts it finds in one pass.
  EXPECT_EQ(Cuts(content, 4096), whole);
  EXPECT_EQ(Cuts(content, 1), whole);
  EXPECT_EQ(Cuts(content, 65537), whole);
  ASSERT_GT(whole.size(), 20u);
  // The last chunk is left out because the end of the content closes it, not a cut, so it may be
  // shorter than the minimum.
  for (size_t i = 0; i + 1 < whole.size(); ++i) {
    EXPECT_GE(whole[i], parameters.minimum) << i;
    EXPECT_LE(whole[i], parameters.maximum) << i;
  }

  // An insertion and a deletion each cost the chunks around them, not the rest.
  std::string inserted = content;
  inserted.insert(3 << 20,
                  "a hundred bytes of something new, and then some more of it to make "
                  "it longer than before; yes.");
  std::string deleted = content;
  deleted.erase(5 << 20, 10000);
  const std::set<std::string> before = Chunks(content);
  for (const std::string& changed : {inserted, deleted}) {
    size_t shared = 0;
    const std::set<std::string> after = Chunks(changed);
    for (const std::string& chunk : after) shared += before.count(chunk);
    // At most three distinct chunks of the changed file may be new. Adding 3 on the left avoids
    // subtracting from an unsigned size.
    EXPECT_GE(shared + 3, after.size());
  }
}

TEST(ContentChunks, UnusableParametersAreKnown) {
  EXPECT_TRUE(patch::AreUsable(ChunkParameters{}));
  // Each row spoils one field of 65536, 262144, 700000 and table 1. bzip2's first run-length step
  // can turn four bytes into five, so 700,000 bytes grow to 875,000 at worst and still fit a level
  // 9 block of 900,000, while a chunk of 900,000 could not.
  const ChunkParameters unusable[] = {
      {0, 1 << 18, 700'000, 1},        // no minimum
      {1 << 16, 300'000, 700'000, 1},  // an average that is no power of two
      {1 << 16, 1 << 18, 900'000, 1},  // chunks that would not fit one block
      {1 << 19, 1 << 18, 700'000, 1},  // a minimum above the average
      {1 << 16, 1 << 18, 700'000, 2},  // a table this version does not know
  };
  for (const ChunkParameters& parameters : unusable) {
    EXPECT_FALSE(patch::AreUsable(parameters))
        << parameters.minimum << " " << parameters.average << " " << parameters.maximum;
  }
}

TEST(MappedCompression, TheObjectIsOneOrdinaryStreamAndEachMappedBlockDecodesAloneToItsChunk) {
  // Compressible text, bytes bzip2 cannot shrink, and long runs (a block of zeros).
  const std::string content =
      MakeContent(3 << 20, 1) + MakeNoise(1 << 20, 2) + std::string(2 << 20, '\0') + "end";
  // Pieces of 100,003 bytes keep the feeds from lining up with the cuts or with the joins between
  // the three kinds of content.
  const Mapped mapped = Compress(content, 100'003);
  EXPECT_EQ(Bunzip2(mapped.object), content);
  const BlockMap& map = mapped.map;
  EXPECT_EQ(map.objectLength, mapped.object.size());
  EXPECT_EQ(map.FileLength(), content.size());
  ASSERT_GT(map.chunks.size(), 10u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(mapped.object.data());
  const std::vector<std::string> blocks = DecodeEachBlock(mapped.object, map);
  // The map stores lengths, not file offsets: a chunk begins where the lengths before it add up
  // to.
  size_t offset = 0;
  for (size_t i = 0; i < map.chunks.size(); ++i) {
    const patch::MappedChunk& chunk = map.chunks[i];
    // bzip2 blocks follow each other without padding, so a block's start is a bit position and the
    // magic has to be read at a bit offset.
    EXPECT_EQ(bz2::ReadBits(bytes, chunk.startBit, bz2::kMagicBits), bz2::kBlockMagic) << i;
    EXPECT_EQ(blocks[i], content.substr(offset, chunk.length)) << i;
    EXPECT_EQ(patch::DigestOf(reinterpret_cast<const uint8_t*>(blocks[i].data()), blocks[i].size()),
              chunk.digest)
        << i;
    offset += chunk.length;
  }
  // The end bit is where the stream's closing magic begins, directly after the last block.
  EXPECT_EQ(bz2::ReadBits(bytes, map.endBit, bz2::kMagicBits), bz2::kEndMagic);

  // The map's bytes read back as the same map.
  std::string why;
  const std::optional<BlockMap> read = patch::ParseBlockMap(patch::MapBytes(map), &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->endBit, map.endBit);
  EXPECT_EQ(read->objectLength, map.objectLength);
  ASSERT_EQ(read->chunks.size(), map.chunks.size());
  for (size_t i = 0; i < map.chunks.size(); ++i) {
    EXPECT_EQ(read->chunks[i].startBit, map.chunks[i].startBit);
    EXPECT_EQ(read->chunks[i].length, map.chunks[i].length);
    EXPECT_EQ(read->chunks[i].digest, map.chunks[i].digest);
  }
}

TEST(MappedCompression, AFileSmallerThanAChunkIsOneBlock) {
  const Mapped mapped = Compress("a few bytes");
  EXPECT_EQ(Bunzip2(mapped.object), "a few bytes");
  ASSERT_EQ(mapped.map.chunks.size(), 1u);
  // The stream header "BZh9" takes four bytes, so the first block starts at bit 32.
  EXPECT_EQ(mapped.map.chunks[0].startBit, 32u);
  EXPECT_EQ(mapped.map.chunks[0].length, 11u);
}

TEST(BlockMaps, MapsThatCannotBeUsedAreRefusedWithAReason) {
  const std::string good = patch::MapBytes(Compress(MakeContent(1 << 20, 3)).map);
  // Little-endian fields at their offsets: the average at 12, the level at 24, the object's
  // length at 28, the first chunk's block length at 40 + 4.
  const auto with = [&](size_t at, uint64_t value, int bytes) {
    // Works on a copy, so each row differs from the good map in one field only. The lowest byte
    // goes first: 300,000 is 0x493E0 and is written as E0 93 04 00.
    std::string changed = good;
    for (int i = 0; i < bytes; ++i) changed[at + i] = static_cast<char>(value >> (8 * i));
    return changed;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"another magic", "ORVBMAP2" + good.substr(8)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a record too many", good + std::string(28, '\0')},
      {"an average that is no power of two", with(12, 300'000, 4)},
      {"no bzip2 level", with(24, 0, 4)},
      {"blocks longer than the object", with(28, 100, 8)},
      {"a block shorter than any", with(40 + 4, 40, 4)},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, so a reason left by an earlier refusal cannot pass for this
    // one's.
    std::string why;
    EXPECT_FALSE(patch::ParseBlockMap(c.bytes, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  // The untouched bytes parse, which ties each refusal above to its change. It also shows that a
  // caller may pass null when it does not want the reason.
  EXPECT_TRUE(patch::ParseBlockMap(good, nullptr));
}

}  // namespace
}  // namespace orvalis::test
