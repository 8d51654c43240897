// Our bzip2 decoder against libbz2: real streams of every level and shape, streams written by
// hand to say what no compressor writes, and the fuzzer's corpus. For every input both must
// accept or refuse alike and, when they accept, give the same bytes.

#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bz2/compress.h"
#include "bz2_reference.h"
#include "handmade_bz2.h"
#include "patch/mapped_compressor.h"
#include "test_data.h"

namespace orvalis {
namespace {

// Passed as the same limit to both decoders in each comparison. At 67,108,864 bytes it is far
// above the largest text compressed here, 1,500,000 bytes, so sound streams stay clear of it.
constexpr size_t kLimit = size_t{64} << 20;

std::string Compress(const std::string& data, int level) {
  return bz2::Bz2Compress(data.data(), data.size(), level, 0, 0);
}

// A mismatch is recorded without ending the test, so the loops that call this go on to their other
// streams, and `name` tells which one failed.
void ExpectSameAsLibbz2(const std::string& name, const std::string& stream) {
  EXPECT_EQ(test::DifferenceFromLibbz2(reinterpret_cast<const uint8_t*>(stream.data()),
                                       stream.size(), kLimit),
            "")
      << name;
}

// Gives the same bytes on each run, so a failure can be repeated. The first indexes are 0, 7, 4,
// 2, 9: "the in and fetches Orvalis ". The order comes round again after 15 words, 85 bytes, which
// makes the text highly repetitive. The last word is cut where `size` falls.
std::string Text(size_t size) {
  static const std::string words[] = {"the ",  "launcher ", "fetches ", "files ",  "and ",
                                      "puts ", "each ",     "in ",      "place\n", "Orvalis "};
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += words[(i * 7 + i / 3) % 10];
  text.resize(size);
  return text;
}

// The short inputs aim at the first run-length stage, where four equal bytes are followed by a
// count of further ones. Four need a count of 0 and five a count of 1. The compressor ends a run
// at 255 bytes, so 300 become 255 and 45. The noise spans several blocks at level 1 and fits one
// at level 9; the text needs more than one block even at level 9.
TEST(Bz2Decoder, RealStreamsOfEveryLevelDecodeAsLibbz2Does) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"four equal bytes", "aaaa"},
      {"five equal bytes", "aaaaa"},
      {"a run past one count", std::string(300, 'r')},
      {"a million zeros", std::string(1'000'000, '\0')},
      {"noise", test::MakeNoise(250'000, 3)},
      {"text", Text(1'500'000)},
      {"every byte value",
       [] {
         std::string all;
         for (int round = 0; round < 40; ++round) {
           // 13 is odd, so each round passes through all 256 values once, in an order that `round`
           // shifts by one. The 40 rounds give 10,240 bytes with every value used equally often.
           for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>((b * 13 + round) & 0xFF));
         }
         return all;
       }()},
  };
  // The level sets the block size, from 100,000 to 900,000 bytes, so the same input is split
  // differently from one level to the next.
  for (int level = 1; level <= 9; ++level) {
    for (const auto& [name, data] : inputs) {
      ExpectSameAsLibbz2(name + " at level " + std::to_string(level), Compress(data, level));
    }
  }
}

TEST(Bz2Decoder, ThePublishersBlocksEndingAtEachCutDecodeAsLibbz2Does) {
  std::string object;
  patch::ChunkParameters parameters;
  // The callback holds `object` by reference and appends the pieces in the order they come.
  // `object` is read only after Finish.
  patch::MappedCompressor compressor(
      9, parameters, [&](const char* data, size_t size) { object.append(data, size); });
  const std::string file = test::MakeNoise(600'000, 5) + Text(900'000);
  compressor.Feed(file.data(), file.size());
  const patch::BlockMap map = compressor.Finish();
  // Ends the test when there are five chunks or fewer, since a stream with so few cuts would say
  // little about blocks that end at them.
  ASSERT_GT(map.chunks.size(), 5u);
  ExpectSameAsLibbz2("a mapped object", object);
  // The comparison above shows only that both decoders agree. This one shows that what they agree
  // on is the file that was fed in.
  EXPECT_EQ(
      test::DecodeWithOurs(reinterpret_cast<const uint8_t*>(object.data()), object.size(), kLimit)
          .output,
      file);
}

TEST(Bz2Decoder, EveryCutOfAStreamEndsAsLibbz2Does) {
  // Every byte through the header and the tables, then every fifth.
  const std::string stream = Compress(Text(5'000) + test::MakeNoise(3'000, 9), 9);
  // Cut 0 is an empty input, and the whole stream is left out. The step changes at 600: the cuts
  // go 599, 600, 605, 610.
  for (size_t cut = 0; cut < stream.size(); cut += cut < 600 ? 1 : 5) {
    ExpectSameAsLibbz2("cut at " + std::to_string(cut), stream.substr(0, cut));
  }
}

struct HandMadeCase {
  std::string name;
  std::string stream;
  int libbz2;  // what libbz2 says, so that the row tests what it claims
};

test::HandMadeBlock Block(std::string text) {
  test::HandMadeBlock block;
  block.text = std::move(text);
  return block;
}

// `change` edits the block before HandMadeStream writes it. Fields such as crc, origin or groups
// take a value, while `lengths` and `symbols` take a function that receives the vector by
// reference and may alter or replace it.
template <typename Change>
test::HandMadeBlock Changed(std::string text, Change change) {
  test::HandMadeBlock block = Block(std::move(text));
  change(block);
  return block;
}

// A block of `text` whose symbols are one zero run of `length` (its digits in bijective base
// 2), then `after`, then the end of the block.
test::HandMadeBlock ZeroRunThen(std::string text, size_t length, std::vector<uint16_t> after) {
  // Both lambdas capture by value because the inner one is kept in the block and runs after this
  // function has returned.
  return Changed(std::move(text), [length, after](test::HandMadeBlock& b) {
    b.symbols = [length, after](std::vector<uint16_t>& s) {
      // The end symbol is numbered one past the count of distinct bytes, 2 for "q" and 3 for "qr",
      // so it is taken from the real symbols before they are cleared.
      const uint16_t end = s.back();
      s.clear();
      // The lowest digit comes first: symbol 0 is worth 1 and symbol 1 is worth 2, each times its
      // power of two. A length of 5 gives 0, then 1 with n = 2, then stops: 1 + 2*2 = 5. At n = 1
      // the unsigned subtraction wraps and the added 1 brings it back to 0, so the loop ends.
      for (size_t n = length; n > 0; n = (n - 2 + n % 2) / 2) s.push_back(n % 2 == 1 ? 0 : 1);
      // In the "qr" row, symbol 2 is the second entry of the move-to-front list, so it adds one
      // byte to a block already filled to 100,000.
      s.insert(s.end(), after.begin(), after.end());
      s.push_back(end);
    };
  });
}

// Rows that pass level 1 to HandMadeStream have blocks of at most 100,000 bytes, which is why an
// origin of 100,010 or a run of 100,001 is out of range there.
std::vector<HandMadeCase> HandMadeCases() {
  using test::HandMadeBlock;
  using test::HandMadeStream;
  // 45 bytes, so origins 0 to 44 are valid and text.size() is the first one past the block. Its
  // symbols fit one group of 50, so a single selector is enough and 40 are a surplus.
  const std::string text = "a hand-made block, its tables and its symbols";
  // Has to give more than 150 symbols: three selectors cover three groups of 50, and the row with
  // too few selectors relies on running out of them.
  const std::string longText = Text(4'000);
  // In the row with runs deep in a text, "aaaa" and the count byte "a" (97) stand for 101 bytes,
  // and the "aaa" that follows is a new run too short for a count. A decoder that took the count
  // byte as part of the next run would misread the "b". As for selectors, a block of 900,000 bytes
  // can use 18,002 at most, so 18,010 must be accepted with the surplus ignored.
  std::vector<HandMadeCase> cases = {
      {"a plain block", HandMadeStream({Block(text)}), BZ_STREAM_END},
      {"two blocks", HandMadeStream({Block(text), Block(longText)}), BZ_STREAM_END},
      {"runs with counts of 0 and 255",
       HandMadeStream({Block("aaaa\0bbbb\xff"
                             "c" +
                             text)}),
       BZ_STREAM_END},
      {"runs deep in a text, one just past another's count and one at its end",
       HandMadeStream({Block(Text(40) + "aaaa" + "a" + "aaab" + Text(37) + "qqqq\x02" + Text(50) +
                             "\x01\x01\x01\x01\x01" + Text(3) + "zzzz\x07")}),
       BZ_STREAM_END},
      {"a block of one byte repeated", HandMadeStream({Block(std::string(5000, 'z'))}),
       BZ_STREAM_END},
      {"a text that repeats itself", HandMadeStream({Block("abcabcabcabc")}), BZ_STREAM_END},
      // Its rows form three cycles, each passing many rows where a walk may begin.
      {"a long text that repeats itself",
       HandMadeStream({Block(Text(3'001) + Text(3'001) + Text(3'001))}), BZ_STREAM_END},
      {"four equal bytes with no count at the end", HandMadeStream({Block(text + "zzzz")}),
       BZ_DATA_ERROR},
      {"a wrong block CRC",
       HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.crc = 0x12345678; })}),
       BZ_DATA_ERROR},
      {"a wrong stream CRC", HandMadeStream({Block(text)}, 9, 0x12345678), BZ_DATA_ERROR},
      {"the origin past the block",
       HandMadeStream({Changed(
           text, [&](HandMadeBlock& b) { b.origin = static_cast<uint32_t>(text.size()); })}),
       BZ_DATA_ERROR},
      {"the origin past any block of the level",
       HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.origin = 100'010; })}, 1),
       BZ_DATA_ERROR},
      {"no byte used",
       HandMadeStream({Changed(text,
                               [](HandMadeBlock& b) {
                                 b.noBytesUsed = true;
                                 // With no byte in use, the end symbol is 1, so the block holds
                                 // nothing but its end.
                                 b.symbols = [](std::vector<uint16_t>& s) { s = {1}; };
                               })}),
       BZ_DATA_ERROR},
      {"one table", HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.groups = 1; })}),
       BZ_DATA_ERROR},
      {"seven tables", HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.groups = 7; })}),
       BZ_DATA_ERROR},
      {"six tables", HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.groups = 6; })}),
       BZ_STREAM_END},
      {"no selectors", HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.selectors = 0; })}),
       BZ_DATA_ERROR},
      {"a selector past the tables",
       HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.firstSelector = 2; })}),
       BZ_DATA_ERROR},
      {"too few selectors for the symbols",
       HandMadeStream({Changed(longText, [](HandMadeBlock& b) { b.selectors = 3; })}),
       BZ_DATA_ERROR},
      {"selectors to spare",
       HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.selectors = 40; })}), BZ_STREAM_END},
      {"more selectors than any block can use",
       HandMadeStream({Changed(text, [](HandMadeBlock& b) { b.selectors = 18'010; })}),
       BZ_STREAM_END},
      {"a code length of 0",
       HandMadeStream({Changed(
           text, [](HandMadeBlock& b) { b.lengths = [](std::vector<uint8_t>& l) { l[0] = 0; }; })}),
       BZ_DATA_ERROR},
      {"a code length of 21",
       HandMadeStream({Changed(
           text,
           [](HandMadeBlock& b) { b.lengths = [](std::vector<uint8_t>& l) { l.back() = 21; }; })}),
       BZ_DATA_ERROR},
      {"codes of 20 bits",
       HandMadeStream({Changed(text,
                               [](HandMadeBlock& b) {
                                 b.lengths = [](std::vector<uint8_t>& l) {
                                   // 20 is the longest code length the format allows; the row
                                   // before this one goes one past it.
                                   std::fill(l.begin(), l.end(), 20);
                                 };
                               })}),
       BZ_STREAM_END},
      {"codes of mixed lengths, some patterns unused",
       HandMadeStream({Changed(longText,
                               [](HandMadeBlock& b) {
                                 b.lengths = [](std::vector<uint8_t>& l) {
                                   // Lengths run from 6 to 16 and start over: index 0 gets 6,
                                   // index 10 gets 16, index 11 gets 6. One such round takes less
                                   // than 1/32 of the code space, and the largest alphabet, 258
                                   // symbols, needs 24 rounds at most, so the codes fit and leave
                                   // patterns over.
                                   for (size_t i = 0; i < l.size(); ++i)
                                     l[i] = static_cast<uint8_t>(6 + i % 11);
                                 };
                               })}),
       BZ_STREAM_END},
      {"a pattern no code has",
       HandMadeStream({Changed(text,
                               [](HandMadeBlock& b) {
                                 // Every symbol 20 bits long, then 21 one bits where a symbol
                                 // should be.
                                 b.lengths = [](std::vector<uint8_t>& l) {
                                   // Codes of one length count up from zero, so with so few
                                   // symbols the pattern of all ones belongs to none of them.
                                   std::fill(l.begin(), l.end(), 20);
                                 };
                                 b.symbols = [](std::vector<uint16_t>& s) {
                                   // Placed first, so that the decoder meets it before a real
                                   // symbol.
                                   s.insert(s.begin(), test::kNoCode);
                                 };
                               })}),
       BZ_DATA_ERROR},
      {"the end of the block first",
       HandMadeStream({Changed(text,
                               [](HandMadeBlock& b) {
                                 // The braces copy the last symbol before the vector is replaced.
                                 // The block then decodes to no bytes at all, which leaves its
                                 // origin nothing to point at.
                                 b.symbols = [](std::vector<uint16_t>& s) { s = {s.back()}; };
                               })}),
       BZ_DATA_ERROR},
      {"a zero run longer than the level allows",
       HandMadeStream({ZeroRunThen("q", 100'001, {})}, 1), BZ_DATA_ERROR},
      {"a zero run of a whole block, then one more byte",
       HandMadeStream({ZeroRunThen("qr", 100'000, {2})}, 1), BZ_DATA_ERROR},
      {"a zero run of 22 digits", HandMadeStream({ZeroRunThen("q", (size_t{1} << 22) - 1, {})}),
       BZ_DATA_ERROR},
      // 32 digits, 1 + 2*2 + 2*4 + 8 + ... + 2^31: a length that a 32-bit count would take
      // for five.
      {"a zero run whose 32 digits would wrap its length round to five",
       HandMadeStream({ZeroRunThen("aaaaa", (size_t{1} << 32) + 5, {})}), BZ_DATA_ERROR},
  };
  // A damaged block magic after a sound block, and a header of no stream.
  std::string magic = HandMadeStream({Block(text), Block(text)});
  // The search starts at 10 to pass the stream header (4 bytes) and the first block's magic (6
  // bytes). Blocks follow one another bit by bit, so the second magic shows up as whole bytes only
  // when the first block ends on a byte boundary; the row is added only then.
  const size_t second = magic.find("\x31\x41\x59\x26\x53\x59", 10);
  if (second != std::string::npos) {
    // Changes one bit in the last of the magic's six bytes, so the damage comes to light only
    // after the first block has been read.
    magic[second + 5] = 0x58;
    cases.push_back({"a damaged second magic", magic, BZ_DATA_ERROR});
  }
  std::string header = HandMadeStream({Block(text)});
  // The fourth header byte is the level digit, '1' to '9'. A bad one means the input is not a
  // bzip2 stream, hence the separate magic error.
  header[3] = '0';
  cases.push_back({"a header of level 0", header, BZ_DATA_ERROR_MAGIC});
  return cases;
}

TEST(Bz2Decoder, HandMadeStreamsDecodeAsLibbz2Does) {
  for (const HandMadeCase& row : HandMadeCases()) {
    const auto* data = reinterpret_cast<const uint8_t*>(row.stream.data());
    // Checks the row itself first: if libbz2 gave another status, agreement between the decoders
    // would not prove what the row's name says.
    EXPECT_EQ(test::DecodeWithLibbz2(data, row.stream.size(), kLimit).status, row.libbz2)
        << row.name << ": the row does not test what it says";
    ExpectSameAsLibbz2(row.name, row.stream);
  }
}

// The one stream libbz2 takes and we refuse: a randomised block, which only bzip2 0.9.0 and
// older wrote. Its text is short enough that randomising changes none of its bytes.
TEST(Bz2Decoder, ARandomisedBlockIsRefused) {
  const std::string stream = test::HandMadeStream({[] {
    test::HandMadeBlock block;
    block.text = "written by a bzip2 of the last century";
    block.randomised = true;
    return block;
  }()});
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  // The two statuses are checked one by one because ExpectSameAsLibbz2 would fail on this intended
  // difference.
  EXPECT_EQ(test::DecodeWithLibbz2(data, stream.size(), kLimit).status, BZ_STREAM_END);
  EXPECT_EQ(test::DecodeWithOurs(data, stream.size(), kLimit).status, BZ_DATA_ERROR);
}

TEST(Bz2Decoder, TheFuzzersCorpusDecodesAsLibbz2Does) {
  const std::filesystem::path corpus = ORVALIS_FUZZ_CORPUS;
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode keeps the bytes as they are on platforms that translate line endings in text
    // files.
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    ExpectSameAsLibbz2(entry.path().filename().string(), data);
    ++inputs;
  }
  // An empty folder would otherwise pass with nothing compared.
  EXPECT_GT(inputs, 0u) << "no corpus in " << corpus;
}

}  // namespace
}  // namespace orvalis
