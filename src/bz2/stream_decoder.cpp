/*
 * Decodes a bzip2 stream that may arrive over several calls, each given the same bytes and more.
 * Decode reads the header, then loops over magics and blocks, folding each block's CRC into
 * combined_ until the end marker's CRC is compared with it. *bit moves only past finished parts,
 * so input that ends early is taken up again from the last boundary. DecodeStream runs this once
 * over a complete buffer.
 */
#include "bz2/stream_decoder.h"

#include <array>

#include "bz2/bit_reader.h"
#include "bz2/bz2_bits.h"

namespace orvalis::bz2 {
namespace {

constexpr std::array<uint8_t, 3> kHeaderBytes{'B', 'Z', 'h'};

enum class Magic { kBlock, kEnd, kBad, kShort };

// Reads a block magic or an end magic a byte at a time, as libbz2 does: a wrong byte is an
// error as soon as it has arrived.
Magic ReadMagic(BitReader& reader) {
  uint32_t byte = 0;
  if (!reader.Read(8, &byte)) return Magic::kShort;
  const bool block = byte == (kBlockMagic >> 40);
  if (!block && byte != (kEndMagic >> 40)) return Magic::kBad;
  const uint64_t magic = block ? kBlockMagic : kEndMagic;
  // The first byte has picked the magic; the shifts 32, 24, 16, 8 and 0 compare its other five.
  for (int shift = 32; shift >= 0; shift -= 8) {
    if (!reader.Read(8, &byte)) return Magic::kShort;
    if (byte != ((magic >> shift) & 0xFF)) return Magic::kBad;
  }
  return block ? Magic::kBlock : Magic::kEnd;
}

}  // namespace

int StreamDecoder::Decode(const uint8_t* data, size_t size, uint64_t* bit,
                          const OutputHandler& handler, bool* stopped) {
  BitReader reader(data, size, *bit);
  if (atHeader_) {
    uint32_t byte = 0;
    for (const uint8_t expected : kHeaderBytes) {
      if (!reader.Read(8, &byte)) return BZ_OK;
      if (byte != expected) return BZ_DATA_ERROR_MAGIC;
    }
    if (!reader.Read(8, &byte)) return BZ_OK;
    if (byte < '1' || byte > '9') return BZ_DATA_ERROR_MAGIC;
    atHeader_ = false;
    level_ = static_cast<int>(byte - '0');
    combined_ = 0;
    *bit = reader.Position();
  }
  while (true) {
    if (!inBlock_) {
      switch (ReadMagic(reader)) {
        case Magic::kShort:
          return BZ_OK;
        case Magic::kBad:
          return BZ_DATA_ERROR;
        case Magic::kEnd: {
          uint32_t stored = 0;
          if (!reader.Read(32, &stored)) return BZ_OK;
          // A stream without blocks must store 0, the value combined_ gets at the header.
          if (stored != combined_) return BZ_DATA_ERROR;
          *bit = reader.Position();
          return BZ_STREAM_END;
        }
        case Magic::kBlock:
          // Stays set when the block comes back kShort, so the next call skips the magic and goes
          // on with the same block.
          inBlock_ = true;
          blocks_.Forget();
          break;
      }
    }
    uint32_t crc = 0;
    uint64_t end = 0;
    switch (blocks_.Decode(data, size, *bit + kMagicBits, level_, handler, &crc, &end)) {
      case BlockStatus::kWhole:
        inBlock_ = false;
        combined_ = CombineCrc(combined_, crc);
        *bit = end;
        // The block decoder works on the buffer itself and leaves this reader behind, so it is set
        // to the block's end before the next magic is read.
        reader = BitReader(data, size, end);
        break;
      case BlockStatus::kShort:
        return BZ_OK;
      case BlockStatus::kBad:
        return BZ_DATA_ERROR;
      case BlockStatus::kStopped:
        *stopped = true;
        return BZ_OK;
    }
  }
}

int DecodeStream(const std::string& input, const OutputHandler& handler, bool* stopped) {
  StreamDecoder decoder(ThreadBlockDecoder());
  uint64_t bit = 0;
  bool stoppedHere = false;
  const int status = decoder.Decode(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                    &bit, handler, &stoppedHere);
  // *stopped is set but never cleared, so the caller must start it at false; without it, a stop
  // and short input both look like BZ_OK.
  if (stopped != nullptr && stoppedHere) *stopped = true;
  return status;
}

}  // namespace orvalis::bz2
