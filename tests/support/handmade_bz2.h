#pragma once
// bzip2 streams written by hand, block by block, so that a test can make each field say what it
// wants: the block's text before its final run-length code, its transform, the byte map, the
// tables and their selectors, the symbols, the CRCs. What a field is not told, it is computed
// as bzip2 would.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::test {

// A symbol written as 21 one bits: with codes of up to 20 bits, a pattern no code has.
inline constexpr uint16_t kNoCode = 0xFFFF;

struct HandMadeBlock {
  // The bytes the inverse transform yields: the final run-length code is not applied, so that
  // four equal bytes are followed by their count only when the text says so.
  std::string text;
  std::optional<uint32_t> crc;  // the CRC written; else that of the text's output
  bool randomised = false;
  std::optional<uint32_t> origin;     // the origin pointer; else the text's row
  uint32_t groups = 2;                // coding tables, all alike
  std::optional<uint32_t> selectors;  // selectors written; else as many as the symbols need
  uint32_t firstSelector = 0;         // the first selector's move-to-front index
  // Changes each table's code lengths, one for each symbol, before they are written.
  std::function<void(std::vector<uint8_t>&)> lengths;
  // Changes the symbols (runs, move-to-front indices plus one, the end of block) before they
  // are coded.
  std::function<void(std::vector<uint16_t>&)> symbols;
  bool noBytesUsed = false;  // writes an empty byte map
};

// The output of `text` once its final run-length code is undone (four equal bytes, then a
// count of more).
std::string Unrun(const std::string& text);

// A stream of `level` holding `blocks`, its combined CRC computed unless given.
std::string HandMadeStream(const std::vector<HandMadeBlock>& blocks, int level = 9,
                           std::optional<uint32_t> combined = std::nullopt);

}  // namespace orvalis::test
