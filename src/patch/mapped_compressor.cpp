/*
 * Runs the file's bytes through the chunker and libbz2 side by side and flushes libbz2 at each
 * cut, which gives every chunk a block of its own. A flush tells only the byte near which the next
 * block starts, so that position is queued and the output that follows is searched for the block's
 * magic. Feed may be called any number of times, then Finish once, as it ends the stream and moves
 * the collected chunks out.
 */
#include "patch/mapped_compressor.h"

#include <algorithm>
#include <stdexcept>

#include "bz2/bz2_bits.h"

namespace orvalis::patch {
namespace {

constexpr size_t kOutputPiece = size_t{1} << 20;
// libbz2 keeps up to 32 bits of a block back when it ends the block (they go out with the next
// block's first bytes), so the next magic starts within 32 bits of the last byte out; these
// bytes from there hold it.
constexpr unsigned kHeldBackBits = 32;
// Rounded up to whole bytes: with bzip2's 48-bit magic, (32 + 48 + 7) / 8 gives 10.
constexpr uint64_t kMagicSpan = (kHeldBackBits + bz2::kMagicBits + 7) / 8;

// A block of a chunk never ends by itself (see kLargestChunk): 900,000 less libbz2's margin.
static_assert(uint64_t{kLargestChunk} * 5 / 4 < 900'000 - 19);

}  // namespace

MappedCompressor::MappedCompressor(int level, const ChunkParameters& parameters, Output output)
    : level_(level),
      parameters_(parameters),
      output_(std::move(output)),
      buffer_(kOutputPiece, '\0'),
      chunker_(parameters) {
  if (BZ2_bzCompressInit(&strm_, level, 0, 0) != BZ_OK) {
    throw std::runtime_error("cannot start bzip2");
  }
}

MappedCompressor::~MappedCompressor() { BZ2_bzCompressEnd(&strm_); }

void MappedCompressor::TakeOutput(const char* data, size_t size) {
  if (size == 0) return;
  output_(data, size);
  if (!pendingBytes_.empty()) {
    // `written_` still excludes this piece here, so it is the offset of the piece's first byte.
    // Advancing it earlier would shift every boundary.
    if (tail_.empty()) tailStart_ = written_;
    tail_.append(data, size);
  }
  written_ += size;
  ResolveBoundaries();
}

void MappedCompressor::ResolveBoundaries(bool streamEnded) {
  // Pending starts are resolved oldest first, which keeps `boundaries_` in chunk order. At the end
  // of the stream no more bytes can come, so the search makes do with what is there.
  while (!pendingBytes_.empty() &&
         (streamEnded || tailStart_ + tail_.size() >= pendingBytes_.front() + kMagicSpan)) {
    const uint64_t byte = pendingBytes_.front();
    const auto* bytes = reinterpret_cast<const uint8_t*>(tail_.data());
    const uint64_t tailBits = tail_.size() * 8;
    int found = -1;
    for (int k = 0; k < static_cast<int>(kHeldBackBits); ++k) {
      const uint64_t at = (byte - tailStart_) * 8 + static_cast<uint64_t>(k);
      if (at + bz2::kMagicBits > tailBits) break;
      const uint64_t magic = bz2::ReadBits(bytes, at, bz2::kMagicBits);
      // The last chunk is followed by the end marker instead of a block, so either magic counts.
      if (magic != bz2::kBlockMagic && magic != bz2::kEndMagic) continue;
      // The search goes on after a hit because compressed data could imitate a magic; two
      // candidates cannot be told apart, and a wrong one would spoil the map.
      if (found >= 0) throw std::runtime_error("two block starts where one was made");
      found = k;
    }
    if (found < 0) throw std::runtime_error("a block does not start where it was ended");
    // A cut at byte 1000 whose magic is found 5 bits further on gives bit 8005.
    boundaries_.push_back(byte * 8 + static_cast<uint64_t>(found));
    pendingBytes_.erase(pendingBytes_.begin());
    // Bytes before the next pending start are no longer needed. With none pending the tail
    // empties, and TakeOutput sets its start afresh.
    const uint64_t keepFrom = pendingBytes_.empty() ? tailStart_ + tail_.size()
                                                    : std::max(tailStart_, pendingBytes_.front());
    tail_.erase(0, keepFrom - tailStart_);
    tailStart_ = keepFrom;
  }
}

void MappedCompressor::Compress(const char* data, size_t size, int action) {
  strm_.next_in = const_cast<char*>(data);
  strm_.avail_in = static_cast<unsigned>(size);
  while (true) {
    strm_.next_out = buffer_.data();
    strm_.avail_out = static_cast<unsigned>(buffer_.size());
    const int status = BZ2_bzCompress(&strm_, action);
    if (status < 0) throw std::runtime_error("bzip2 error " + std::to_string(status));
    TakeOutput(buffer_.data(), buffer_.size() - strm_.avail_out);
    // Each action reports its end differently: a flush returns BZ_FLUSH_OK while output remains
    // and BZ_RUN_OK once it is complete. Stopping earlier would leave output of the block inside
    // libbz2.
    const bool done = action == BZ_RUN     ? strm_.avail_in == 0
                      : action == BZ_FLUSH ? status == BZ_RUN_OK
                                           : status == BZ_STREAM_END;
    if (done) return;
  }
}

// The flush has to come first, since only then does `written_` mark where the block's output
// ended. The chunk's start bit stays 0 until Finish fills it in.
void MappedCompressor::EndChunk() {
  Compress(nullptr, 0, BZ_FLUSH);
  MappedChunk chunk;
  chunk.length = chunkLength_;
  const signing::Sha256Digest whole = chunkDigest_.Finish();
  std::copy_n(whole.begin(), chunk.digest.size(), chunk.digest.begin());
  chunks_.push_back(chunk);
  chunkLength_ = 0;
  // What follows starts a few bits after the last byte out.
  pendingBytes_.push_back(written_);
  ResolveBoundaries();
}

// A chunk may span several calls: its digest and length carry over until a cut. The bytes up to
// the cut must be compressed, hashed and counted before EndChunk closes them off.
void MappedCompressor::Feed(const char* data, size_t size) {
  while (size > 0) {
    bool cut = false;
    const size_t taken = chunker_.Scan(reinterpret_cast<const uint8_t*>(data), size, &cut);
    for (size_t at = 0; at < taken;) {
      // libbz2 counts its input in 32 bits.
      const size_t piece = std::min<size_t>(taken - at, size_t{1} << 30);
      Compress(data + at, piece, BZ_RUN);
      at += piece;
    }
    chunkDigest_.Update(data, taken);
    chunkLength_ += static_cast<uint32_t>(taken);
    if (cut) EndChunk();
    data += taken;
    size -= taken;
  }
}

BlockMap MappedCompressor::Finish() {
  // A cut on the file's very last byte has already closed its chunk, and this test avoids an empty
  // one after it.
  if (chunkLength_ > 0) EndChunk();
  Compress(nullptr, 0, BZ_FINISH);
  ResolveBoundaries(true);
  BlockMap map;
  map.parameters = parameters_;
  map.level = level_;
  map.objectLength = written_;
  map.chunks = std::move(chunks_);
  for (size_t i = 0; i < map.chunks.size(); ++i) {
    // Each chunk left one boundary, the start of what follows it. With three chunks, boundaries 0
    // and 1 start chunks 1 and 2, and boundary 2 is the end marker.
    map.chunks[i].startBit = i == 0 ? bz2::kHeaderBits : boundaries_[i - 1];
  }
  map.endBit = boundaries_.empty() ? bz2::kHeaderBits : boundaries_.back();
  return map;
}

}  // namespace orvalis::patch
