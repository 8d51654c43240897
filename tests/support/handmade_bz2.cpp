/*
 * Writes bzip2 streams bit by bit from descriptions of their blocks. Each block's text is
 * transformed, turned into move-to-front and run symbols, and coded with tables that are all
 * alike; the header goes before the blocks, the end mark and combined CRC after them. A field the
 * test overrides replaces the computed value just before it is written or used, so later fields
 * that depend on it follow the change.
 */
#include "handmade_bz2.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>

#include "bz2/bz2_bits.h"

namespace orvalis::test {
namespace {

// The two digits of a zero run, worth one and two times their place value. They occupy symbols 0
// and 1, which is why a move-to-front index of 1 or more is written as the index plus one.
constexpr uint16_t kRunA = 0;
constexpr uint16_t kRunB = 1;

struct Transformed {
  std::string column;   // the last column of the sorted rotations
  uint32_t origin = 0;  // the row of the text itself
};

// The Burrows-Wheeler transform by sorting the rotations outright: the texts here are short.
Transformed Transform(const std::string& text) {
  // For "banana" the sorted rotations start at 5, 3, 1, 0, 4 and 2, which gives the column
  // "nnbaaa" and origin 3.
  const size_t n = text.size();
  std::vector<size_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0);
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < n; ++k) {
      // Compared as unsigned bytes, so that values from 128 up sort after the ASCII ones even
      // where char is signed.
      const auto x = static_cast<uint8_t>(text[(a + k) % n]);
      const auto y = static_cast<uint8_t>(text[(b + k) % n]);
      if (x != y) return x < y;
    }
    return false;
  });
  Transformed transformed;
  for (size_t row = 0; row < n; ++row) {
    // A rotation's last byte is the one before its start; adding n first keeps the row that starts
    // at 0 from wrapping below zero.
    transformed.column.push_back(text[(rows[row] + n - 1) % n]);
    if (rows[row] == 0) transformed.origin = static_cast<uint32_t>(row);
  }
  return transformed;
}

// A zero run of `length` in bijective base 2, least significant digit first.
void AppendRun(size_t length, std::vector<uint16_t>& symbols) {
  // A length of 5 gives run A and leaves 2, which gives run B and leaves 0: 1 times 1 plus 2 times
  // 2. A length of 0 adds nothing.
  while (length > 0) {
    if (length % 2 == 1) {
      symbols.push_back(kRunA);
      length = (length - 1) / 2;
    } else {
      symbols.push_back(kRunB);
      length = (length - 2) / 2;
    }
  }
}

// `used` must be in ascending order, as that is the order a decoder rebuilds from the byte map.
// The column "nnbaaa" with a, b and n in use gives 3, 0, 3, 3, 1, 4. With `used` empty, every byte
// counts as index 0, so the column becomes a single zero run.
std::vector<uint16_t> Symbols(const std::string& column, const std::vector<uint8_t>& used) {
  std::vector<uint8_t> front = used;
  std::vector<uint16_t> symbols;
  size_t zeros = 0;
  for (const char c : column) {
    const auto at = static_cast<size_t>(
        std::find(front.begin(), front.end(), static_cast<uint8_t>(c)) - front.begin());
    if (at == 0) {
      ++zeros;
      continue;
    }
    AppendRun(zeros, symbols);
    zeros = 0;
    symbols.push_back(static_cast<uint16_t>(at + 1));
    std::rotate(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(at),
                front.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  }
  AppendRun(zeros, symbols);
  // The end of block is the highest symbol of an alphabet of used.size() + 2.
  symbols.push_back(static_cast<uint16_t>(used.size() + 1));
  return symbols;
}

// The canonical codes of `lengths`: by length, then by symbol.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths) {
  // Lengths 1, 2, 2 give the codes 0, 10 and 11 in binary. A symbol whose length is 0 keeps code
  // 0.
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned length = 1; length <= 32; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// Writes the first length in five bits, then for each symbol "10" per step up, "11" per step down
// and "0" to accept. Lengths 3 and 4 become 00011, 0, 100.
void AppendLengths(const std::vector<uint8_t>& lengths, bz2::BitString& bits) {
  int current = lengths.empty() ? 1 : lengths[0];
  bits.Append(static_cast<uint64_t>(current) & 31, 5);
  for (const uint8_t length : lengths) {
    for (; current < length; ++current) bits.Append(0b10, 2);
    for (; current > length; --current) bits.Append(0b11, 2);
    bits.Append(0, 1);
  }
}

void AppendBlock(const HandMadeBlock& block, bz2::BitString& bits, uint32_t* crc) {
  const Transformed transformed = Transform(block.text);
  std::vector<uint8_t> used;
  if (!block.noBytesUsed) {
    for (unsigned b = 0; b < 256; ++b) {
      if (block.text.find(static_cast<char>(b)) != std::string::npos)
        used.push_back(static_cast<uint8_t>(b));
    }
  }
  std::vector<uint16_t> symbols = Symbols(transformed.column, used);
  // Runs before the selectors are counted, so their number fits the changed symbols.
  if (block.symbols) block.symbols(symbols);
  // The CRC covers the bytes after the run-length code is undone, not block.text itself. An
  // overridden CRC is also handed back, so the combined CRC agrees with what the block says.
  const std::string output = Unrun(block.text);
  *crc = block.crc.value_or(
      ~bz2::BlockCrc(reinterpret_cast<const uint8_t*>(output.data()), output.size()));

  bits.Append(bz2::kBlockMagic, bz2::kMagicBits);
  bits.Append(*crc, 32);
  bits.Append(block.randomised ? 1 : 0, 1);
  bits.Append(block.origin.value_or(transformed.origin), 24);
  uint32_t ranges = 0;
  // One bit marks each group of 16 byte values in use, highest bit first, and each marked group
  // then gets its own 16-bit map. For "a" (97) that is bit 6 here and bit 1 in the map.
  for (const uint8_t b : used) ranges |= 0x8000u >> (b / 16);
  bits.Append(ranges, 16);
  for (unsigned range = 0; range < 16; ++range) {
    if ((ranges & (0x8000u >> range)) == 0) continue;
    uint32_t map = 0;
    for (const uint8_t b : used) {
      if (b / 16 == range) map |= 0x8000u >> (b % 16);
    }
    bits.Append(map, 16);
  }

  const size_t alphabet = used.size() + 2;
  // One selector serves 50 symbols, rounded up: 50 symbols need one, 51 need two.
  const auto needed = static_cast<uint32_t>((symbols.size() + 49) / 50);
  const uint32_t selectors = block.selectors.value_or(needed);
  bits.Append(block.groups, 3);
  bits.Append(selectors, 15);
  for (uint32_t i = 0; i < selectors; ++i) {
    // Index 0 after the first selector means the same table again.
    const uint32_t index = i == 0 ? block.firstSelector : 0;
    for (uint32_t k = 0; k < index; ++k) bits.Append(1, 1);
    bits.Append(0, 1);
  }
  // Every symbol as long as the alphabet needs: a code that may leave patterns unused.
  unsigned width = 1;
  while ((size_t{1} << width) < alphabet) ++width;
  std::vector<uint8_t> lengths(alphabet, static_cast<uint8_t>(width));
  if (block.lengths) block.lengths(lengths);
  for (uint32_t t = 0; t < block.groups; ++t) AppendLengths(lengths, bits);
  const std::vector<uint32_t> codes = Codes(lengths);
  for (const uint16_t symbol : symbols) {
    // Tested before the range check, which this marker would fail.
    if (symbol == kNoCode) {
      bits.Append((1u << 21) - 1, 21);
      continue;
    }
    if (symbol >= lengths.size()) throw std::logic_error("a symbol past the alphabet");
    bits.Append(codes[symbol], lengths[symbol]);
  }
}

}  // namespace

std::string Unrun(const std::string& text) {
  std::string output;
  size_t same = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // After four equal bytes the next byte is a count: "aaaa", a byte of value 2 and "b" give six
    // a's and a b. Resetting `same` to 0 makes the byte after the count start a new run, so it is
    // not compared with the count.
    if (same == 4) {
      output.append(static_cast<uint8_t>(text[i]), text[i - 1]);
      same = 0;
      continue;
    }
    same = (i > 0 && same > 0 && text[i] == text[i - 1]) ? same + 1 : 1;
    output.push_back(text[i]);
  }
  return output;
}

std::string HandMadeStream(const std::vector<HandMadeBlock>& blocks, int level,
                           std::optional<uint32_t> combined) {
  bz2::BitString bits;
  bits.Append(bz2::HeaderBits(level), bz2::kHeaderBits);
  uint32_t computed = 0;
  for (const HandMadeBlock& block : blocks) {
    uint32_t crc = 0;
    AppendBlock(block, bits, &crc);
    // The combined CRC depends on the order of the blocks, and without blocks it stays 0.
    computed = bz2::CombineCrc(computed, crc);
  }
  bits.Append(bz2::kEndMagic, bz2::kMagicBits);
  bits.Append(combined.value_or(computed), 32);
  return bits.Release();
}

}  // namespace orvalis::test
