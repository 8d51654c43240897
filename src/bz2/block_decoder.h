#pragma once
// Our own decoder of one bzip2 block, from just after its magic: the block's header and coding
// tables, its Huffman-coded symbols undone through move-to-front and the zero-run code into the
// block's last column, the inverse Burrows-Wheeler transform, and the final run-length code. It
// refuses what libbz2 refuses, with the same verdict for every input: a block either decodes
// whole, with its CRC matching, or it is bad, or the bytes end before it does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bz2/bit_reader.h"
#include "bz2/huffman_code.h"
#include "bz2/inverse_transform.h"
#include "bz2/scratch.h"

namespace orvalis::bz2 {

// Output is handed on in pieces of at most this size.
inline constexpr size_t kOutputPiece = 65536;

// Takes one piece of decoded output; false stops the decoding.
using OutputHandler = std::function<bool(const char* data, size_t size)>;

enum class BlockStatus {
  kWhole,    // decoded, its output handed on, its CRC matched
  kShort,    // the bytes end inside the block; nothing was handed on
  kBad,      // malformed, or its CRC did not match (some output may have been handed on)
  kStopped,  // the handler stopped it
};

class BlockDecoder {
 public:
  // Decodes the block whose header starts at bit `from` of the `size` bytes at `data` (just
  // past its magic), in a stream of `level`. On kWhole, *crc is the block's CRC and *end the bit
  // just past the block. On kShort, what was decoded is kept: the next call for the same block,
  // with the same `from` and more bytes, goes on where this one stopped.
  BlockStatus Decode(const uint8_t* data, size_t size, uint64_t from, int level,
                     const OutputHandler& handler, uint32_t* crc, uint64_t* end);
  // The next call is for a new block.
  void Forget() { inSymbols_ = false; }

 private:
  // What the block's header says.
  struct Tables {
    uint32_t storedCrc = 0;
    bool randomised = false;
    std::array<uint8_t, 256> bytes{};  // the bytes used, in order
    int used = 0;
    std::vector<uint8_t> selectors;  // the table of each group of 50 symbols
    std::array<HuffmanCode, 6> codes;
  };

  // The header up to the coding tables; false when the bits end or are bad (*status says).
  bool ReadTables(BitReader& reader, int level, Tables& tables, BlockStatus* status);
  // The symbols into column_ and counts_, from where symbols_ stands; false as above.
  bool ReadSymbols(BitReader& reader, int level, const Tables& tables, BlockStatus* status);
  // Inverts the transform and undoes the final run-length code into the handler.
  BlockStatus Output(const OutputHandler& handler, uint32_t storedCrc);

  // How far the symbols have been read.
  struct Symbols {
    uint32_t count = 0;                // symbols of the block so far
    uint32_t run = 0;                  // a zero run being read: its length so far
    uint32_t weight = 1;               // and the weight of its next digit
    size_t group = 0;                  // groups begun
    int groupLeft = 0;                 // symbols left in the current group
    std::array<uint8_t, 256> front{};  // the move-to-front list
  };

  Tables tables_;
  bool inSymbols_ = false;  // the tables have been read; symbols_ says how far the rest went
  uint64_t symbolsAt_ = 0;  // where the next symbol starts, in bits from the block's header
  Symbols symbols_;
  Scratch<uint8_t> column_;  // the block's last column, then its text
  InverseTransform inverse_;
  uint32_t length_ = 0;  // the block's symbols
  uint32_t origin_ = 0;  // the row of the original text
  std::array<uint32_t, 256> counts_{};
  std::vector<char> piece_;
};

// The calling thread's decoder: its tables are made once and used for block after block.
BlockDecoder& ThreadBlockDecoder();

}  // namespace orvalis::bz2
