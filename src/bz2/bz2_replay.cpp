#include "bz2/bz2_replay.h"

#include <algorithm>

#include "bz2/bz2_bits.h"
#include "bz2/compress.h"

namespace orvalis::bz2 {
namespace {

struct MadeUpBlock {
  BitString bits;  // the block from its magic to the end of its data
  size_t outputSize = 0;
};

// A block of `level` whose CRC is `crc` and whose bit length, after a 32-bit header, ends
// `alignment` bits into a byte: then the reply's bytes follow it on their own byte boundaries.
MadeUpBlock MakeBlock(int level, uint32_t crc, unsigned alignment) {
  for (size_t filler = 0; filler < 256; ++filler) {
    // Filler bytes of many values, so that the block's length moves by a few bits each time.
    std::string data;
    for (size_t i = 0; i < filler; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    data += ForceCrc(BlockCrc(reinterpret_cast<const uint8_t*>(data.data()), data.size()), crc);
    const std::string stream = Bz2Compress(data.data(), data.size(), level, 0, 0);
    const auto length = static_cast<uint64_t>(stream.size());
    // The stream is a header, the block, the end marker and up to seven bits of padding.
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (unsigned padding = 0; padding < 8; ++padding) {
      const uint64_t end = uint64_t{length} * 8 - padding - kEndMarkerBits;
      if (ReadBits(bytes, end, kMagicBits) != kEndMagic) continue;
      const uint64_t blockBits = end - kHeaderBits;
      if ((kHeaderBits + blockBits) % 8 != alignment) break;
      MadeUpBlock block;
      block.bits.AppendFrom(bytes, kHeaderBits, blockBits);
      block.outputSize = data.size();
      return block;
    }
  }
  FatalInternalError("no block of the needed length");
}

}  // namespace

Bz2Replay::Bz2Replay(uint64_t byte) : nextByte_(byte) {
  UseThreadCache(strm_);
  if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK) {
    FatalInternalError("BZ2_bzDecompressInit failed");
  }
  prefixFed_ = true;
}

Bz2Replay::Bz2Replay(uint64_t bit, int level, uint32_t combined) : Bz2Replay(bit / 8) {
  headBits_ = static_cast<unsigned>(bit % 8);
  BitString prefix;
  prefix.Append(HeaderBits(level), kHeaderBits);
  if (combined != 0 || headBits_ != 0) {
    MadeUpBlock block = MakeBlock(level, combined, headBits_);
    const std::string bits = block.bits.Bytes();
    prefix.AppendFrom(reinterpret_cast<const uint8_t*>(bits.data()), 0, block.bits.Size());
    skipOutput_ = block.outputSize;
  }
  // With `headBits_` set, the last byte is completed by the first reply byte.
  prefix_ = prefix.Bytes();
  prefixFed_ = false;
}

Bz2Replay::~Bz2Replay() { BZ2_bzDecompressEnd(&strm_); }

int Bz2Replay::Feed(const char* data, size_t size, const OutputHandler& handler, bool* stopped) {
  if (size == 0) return BZ_OK;
  if (!prefixFed_) {
    prefixFed_ = true;
    std::string first = prefix_;
    size_t taken = 0;
    if (headBits_ != 0) {
      // The prefix's last byte holds the made-up bits; the reply's first byte completes it.
      first.back() = static_cast<char>(static_cast<uint8_t>(first.back()) |
                                       (static_cast<uint8_t>(data[0]) & (0xFF >> headBits_)));
      taken = 1;
    }
    size_t consumed = 0;
    const int status = Run(first.data(), first.size(), handler, stopped, &consumed);
    if (status != BZ_OK || *stopped) return status;
    nextByte_ += taken;
    data += taken;
    size -= taken;
  }
  size_t consumed = 0;
  const int status = Run(data, size, handler, stopped, &consumed);
  nextByte_ += consumed;
  if (status == BZ_STREAM_END) streamEnd_ = nextByte_;
  return status;
}

int Bz2Replay::Run(const char* data, size_t size, const OutputHandler& handler, bool* stopped,
                   size_t* consumed) {
  strm_.next_in = const_cast<char*>(data);
  strm_.avail_in = static_cast<unsigned>(size);
  char buffer[kOutputPiece];
  int status = BZ_OK;
  while (strm_.avail_in > 0) {
    strm_.next_out = buffer;
    strm_.avail_out = sizeof buffer;
    status = BZ2_bzDecompress(&strm_);
    size_t produced = sizeof buffer - strm_.avail_out;
    const size_t skipped = std::min(produced, skipOutput_);
    skipOutput_ -= skipped;
    produced -= skipped;
    if (status != BZ_OK && status != BZ_STREAM_END) break;
    if (produced > 0 && !handler(buffer + skipped, produced)) {
      *stopped = true;
      break;
    }
    if (status == BZ_STREAM_END) break;
  }
  *consumed = size - strm_.avail_in;
  return status;
}

}  // namespace orvalis::bz2
