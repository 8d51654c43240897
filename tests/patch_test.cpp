// A stale file with a block map is rebuilt from the player's copy and the blocks of the chunks it
// lacks: only those travel, as ranges of the object. Whatever keeps a patch from working leaves
// the file to the whole object, without a box; a patch cut short is continued.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "fixtures.h"
#include "patch/block_map.h"
#include "patch/content_chunks.h"
#include "patch/mapped_compressor.h"
#include "signing/sha256.h"
#include "test_data.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;
using patch::BlockMap;

constexpr char kObject[] = "data/big.dat.bz2";
constexpr char kMap[] = "data/big.dat.bz2.map";
constexpr char kTemporary[] = "data/big.dat.orvalis-part";

// Compressible text with a stretch that bzip2 cannot shrink: about 20 chunks.
std::string Original() { return MakeContent(3 << 20, 11) + MakeNoise(1 << 20, 12); }

std::string Overwritten(std::string content, size_t at, size_t length, unsigned seed) {
  content.replace(at, length, MakeNoise(length, seed));
  return content;
}

// The digests of the chunks of `content`, cut as the publisher cuts.
std::set<patch::ChunkDigest> ChunkDigests(const std::string& content,
                                          const patch::ChunkParameters& parameters) {
  std::set<patch::ChunkDigest> digests;
  patch::ContentChunker chunker(parameters);
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  size_t start = 0;
  for (size_t at = 0; at < content.size();) {
    bool cut = false;
    at += chunker.Scan(bytes + at, content.size() - at, &cut);
    if (cut || at == content.size()) {
      digests.insert(patch::DigestOf(bytes + start, at - start));
      start = at;
    }
  }
  return digests;
}

class Patching : public UpdateJobTest {
 protected:
  // Publishes `content` as data\big.dat, its object cut at its chunks, and the block map beside
  // it; the list names the digest of `listedMap` (the map itself when not given), and `servedMap`
  // (the map when not given) is what the server sends for it.
  void PublishVersion(const std::string& content, std::optional<std::string> servedMap = {},
                      std::optional<std::string> listedMap = {}) {
    content_ = content;
    object_.clear();
    patch::MappedCompressor compressor(
        9, patch::ChunkParameters{},
        [&](const char* data, size_t size) { object_.append(data, size); });
    compressor.Feed(content.data(), content.size());
    map_ = compressor.Finish();
    const std::string mapBytes = patch::MapBytes(map_);
    server_.Put(kObject, object_);
    if (!servedMap || !servedMap->empty()) server_.Put(kMap, servedMap.value_or(mapBytes));
    std::string entry = ListEntry(
        {"data\\big.dat", content, 2.0, false, false, -1, static_cast<int64_t>(content.size())},
        object_);
    const std::string digest = signing::HexText(signing::Sha256Of(listedMap.value_or(mapBytes)));
    entry.insert(entry.rfind("/>"), " map=\"" + digest + "\"");
    server_.Put("small.txt.bz2", Bzip2("small"));
    server_.SetList("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n" + entry +
                    ListEntry({"small.txt", "small", 2.0}, Bzip2("small")) + "</files>\n");
  }

  // Starts afresh: the player's copy (if any) and a kept part (if any), nothing else.
  void Install(const std::optional<std::string>& copy, const std::optional<std::string>& kept) {
    std::error_code ignored;
    fs::remove_all(Local("data"), ignored);
    fs::remove_all(Local("system"), ignored);
    fs::remove(Local("small.txt"), ignored);
    fs::create_directories(Local("data"));
    if (copy) WriteFile(Local("data/big.dat"), *copy);
    if (kept) WriteFile(Local(kTemporary), *kept);
    stamp_ = 0.0;
    server_.ClearRequests();
    server_.ResetBytesSent();
    boxes_.Clear();
    sink_.statusHistory.clear();
  }

  // The ranges of the object that GETs asked for, in order.
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const Request& request : server_.Requests()) {
      if (request.method == "GET" && request.path == std::string("/") + kObject &&
          !request.range.empty()) {
        ranges.push_back(request.range);
      }
    }
    return ranges;
  }

  // How often the whole object was asked for: in a batch (it is small enough) or by a GET.
  int WholeRequests() const {
    int whole = 0;
    for (const Request& request : server_.Requests()) {
      const auto& names = request.batchNames;
      whole += (request.method == "GET" && request.path == std::string("/") + kObject &&
                request.range.empty()) ||
               std::find(names.begin(), names.end(), "data\\big.dat.bz2") != names.end();
    }
    return whole;
  }

  // The bytes of the blocks of the new version's chunks that none of `atHand` holds.
  int64_t LackingBlockBytes(const std::vector<std::string>& atHand) const {
    std::set<patch::ChunkDigest> held;
    for (const std::string& content : atHand) {
      const auto digests = ChunkDigests(content, map_.parameters);
      held.insert(digests.begin(), digests.end());
    }
    uint64_t lackingBits = 0;
    for (size_t i = 0; i < map_.chunks.size(); ++i) {
      if (held.count(map_.chunks[i].digest) == 0) {
        lackingBits += map_.EndBitOf(i) - map_.chunks[i].startBit;
      }
    }
    return static_cast<int64_t>(lackingBits / 8);
  }

  bool ShownLine(const std::string& start) const {
    return std::any_of(sink_.statusHistory.begin(), sink_.statusHistory.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
  bool Patched() const { return ShownLine("Patching " + Shown("data/big.dat")); }
  bool FellBack() const { return ShownLine(Shown("data/big.dat") + ": not patched, "); }

  void ExpectWhole(const Outcome& outcome) {
    EXPECT_EQ(outcome.statusIndex, 6) << outcome.statusText;
    EXPECT_TRUE(boxes_.Boxes().empty()) << boxes_.Boxes()[0].text;
    EXPECT_TRUE(ReadFile(Local("data/big.dat")) == content_) << "data/big.dat differs";
    EXPECT_EQ(ReadFile(Local("small.txt")), "small");
    EXPECT_FALSE(Exists(Local(kTemporary)));
  }

  std::string content_;
  std::string object_;
  BlockMap map_;
};

TEST_F(Patching, OnlyTheBlocksOfTheChunksThePlayerLacksTravel) {
  const std::string original = Original();
  std::string inserted = original;
  inserted.insert(2'000'000, MakeNoise(5000, 21));
  std::string deleted = original;
  deleted.erase(1'000'000, 20'000);
  std::string fiveChanges = original;
  for (size_t at : {300'000, 900'000, 1'700'000, 2'600'000, 3'500'000}) {
    fiveChanges = Overwritten(fiveChanges, at, 50'000, static_cast<unsigned>(at));
  }
  std::string everyChunk = original;
  for (size_t at = 0; at < everyChunk.size(); at += 32 * 1024) everyChunk[at] ^= 0x20;
  const std::string hundredBytes = Overwritten(original, 1'500'000, 100, 22);
  const std::string lateChange = Overwritten(original, 3'200'000, 100, 23);

  const struct Case {
    const char* name;
    std::optional<std::string> copy;
    std::string next;
    std::optional<std::string> kept;
    bool patched;  // false: nothing at hand that the new version holds, so it comes whole
  } cases[] = {
      {"a hundred bytes overwritten", original, hundredBytes, {}, true},
      {"an insertion", original, inserted, {}, true},
      {"a deletion", original, deleted, {}, true},
      {"five changes", original, fiveChanges, {}, true},
      {"a file that shrank past a cut", original, original.substr(0, 2'500'000), {}, true},
      {"a file that grew past a cut", original, original + MakeContent(1 << 20, 14), {}, true},
      {"a local copy longer than the new version",
       hundredBytes + MakeContent(1 << 20, 15),
       hundredBytes,
       {},
       true},
      {"a kept part of a broken download",
       {},
       hundredBytes,
       hundredBytes.substr(0, 1'700'000),
       true},
      {"a kept part and the earlier version", original, lateChange, lateChange.substr(0, 2'000'000),
       true},
      {"every chunk changed", original, everyChunk, {}, false},
      {"another file entirely", MakeContent(4 << 20, 99), hundredBytes, {}, false},
      {"an empty local file", std::string(), hundredBytes, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishVersion(c.next);
    Install(c.copy, c.kept);
    ExpectWhole(RunJob());
    EXPECT_EQ(Patched(), c.patched);
    EXPECT_FALSE(FellBack());
    std::vector<std::string> atHand;
    if (c.copy) atHand.push_back(*c.copy);
    if (c.kept) atHand.push_back(*c.kept);
    const int64_t lacking = LackingBlockBytes(atHand);
    const int64_t sent = server_.BytesSent(kObject);
    const std::vector<std::string> ranges = Ranges();
    if (c.patched) {
      // Each range starts and ends in a byte it shares with the block before or after it.
      EXPECT_GE(sent, lacking);
      EXPECT_LE(sent, lacking + 2 * static_cast<int64_t>(ranges.size()));
      EXPECT_LT(sent, static_cast<int64_t>(object_.size()));
      EXPECT_EQ(WholeRequests(), 0);
    } else {
      EXPECT_TRUE(ranges.empty());
      EXPECT_EQ(WholeRequests(), 1);
    }
  }
}

TEST_F(Patching, WhateverKeepsAPatchFromWorkingLeavesTheFileToTheWholeObjectWithoutABox) {
  const std::string original = Original();
  const std::string next = Overwritten(original, 1'500'000, 100, 31);
  const struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* why;
  } cases[] = {
      {"no map on the server", [&] { PublishVersion(next, std::string()); },
       "the server has no block map for it"},
      {"a map that does not match the list",
       [&] { PublishVersion(next, {}, std::string("another map")); },
       "its block map does not match the list"},
      {"a damaged map",
       [&] { PublishVersion(next, std::string("not a map"), std::string("not a map")); },
       "its block map is damaged (not a block map)"},
      {"a server that ignores ranges",
       [&] {
         PublishVersion(next);
         server_.SetRangeSupport(false);
       },
       "the server sends no parts of files"},
      {"a part with other bytes than asked for",
       [&] {
         PublishVersion(next);
         server_.SetBehaviour(kObject, Behaviour::RangeElsewhere);
       },
       "the server sent other bytes than were asked for"},
      {"a block that fails its check",
       [&] {
         PublishVersion(next);
         server_.SetBehaviour(kObject, Behaviour::RangeCorrupt);
       },
       "a block it sent does not unpack to its chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetRangeSupport(true);
    server_.SetBehaviour(kObject, Behaviour::Normal);
    c.arrange();
    Install(original, {});
    ExpectWhole(RunJob());
    EXPECT_TRUE(
        ShownLine(Shown("data/big.dat") + ": not patched, " + c.why + "; fetching the whole file"))
        << ::testing::PrintToString(sink_.statusHistory);
    EXPECT_EQ(WholeRequests(), 1);
  }
}

TEST_F(Patching, APatchCutShortIsContinuedNotStartedOver) {
  const std::string original = Original();
  const std::string next = Overwritten(Overwritten(original, 400'000, 100, 41), 3'500'000, 100, 42);
  PublishVersion(next);
  Install(original, {});
  // Every request that reaches the middle of the second changed chunk's block breaks there:
  // the first part arrives, the second never does.
  size_t chunk = 0;
  for (uint64_t offset = 0; offset + map_.chunks[chunk].length <= 3'500'000; ++chunk) {
    offset += map_.chunks[chunk].length;
  }
  const size_t breakAt =
      static_cast<size_t>((map_.chunks[chunk].startBit + map_.EndBitOf(chunk)) / 16);
  server_.SetBreak(kObject, {breakAt, 100});
  const Outcome broken = RunJob();
  EXPECT_EQ(broken.statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].caption, "Unable to download...");
  const std::vector<std::string> firstRanges = Ranges();
  // The first part, then the second's tries.
  ASSERT_EQ(firstRanges.size(), 2u + update::kRetries);
  EXPECT_TRUE(std::all_of(firstRanges.begin() + 2, firstRanges.end(),
                          [&](const std::string& range) { return range == firstRanges[1]; }));
  EXPECT_EQ(ReadFile(Local("data/big.dat")), original);  // the copy stays until the new is whole
  ASSERT_TRUE(Exists(Local(kTemporary)));

  server_.SetBreak(kObject, {0, 0});
  server_.ClearRequests();
  boxes_.Clear();
  ExpectWhole(RunJob());
  // Only the part that never arrived travels in the next run.
  EXPECT_EQ(Ranges(), std::vector<std::string>{firstRanges[1]});
}

TEST_F(Patching, WithoutPatchesEveryFileComesWhole) {
  const std::string original = Original();
  PublishVersion(Overwritten(original, 1'500'000, 100, 51));
  Install(original, {});
  JobOptions options;
  options.patchFiles = false;
  ExpectWhole(RunJob(options));
  EXPECT_FALSE(Patched());
  EXPECT_TRUE(Ranges().empty());
  EXPECT_EQ(WholeRequests(), 1);
  for (const Request& request : server_.Requests())
    EXPECT_NE(request.path, std::string("/") + kMap);
}

}  // namespace
}  // namespace orvalis::test
