#pragma once
// Cuts bytes into chunks at points chosen by their content (a gear rolling hash with normalised
// chunking), so that an insertion or a deletion moves only the cuts near it: two versions of a
// file share every chunk that the change did not touch.

#include <cstddef>
#include <cstdint>

namespace orvalis::patch {

// The most a chunk may hold. bzip2 ends a block by itself once its run-length-encoded input
// nears 900,000 bytes, and that encoding grows input by at most a quarter (a run of four bytes
// takes five), so a chunk of this size always fits one block of level 9.
inline constexpr uint32_t kLargestChunk = 700'000;

// The publisher's choice: chunks of about 170 KB (the minimum and the mask's average), whose
// blocks cost a patch little and the object about 3 % of its size.
struct ChunkParameters {
  uint32_t minimum = 32 * 1024;
  uint32_t average = 128 * 1024;  // a power of two: the mean length beyond the minimum
  uint32_t maximum = kLargestChunk;
  // The gear table's generation: chunking with another table cuts elsewhere.
  uint32_t table = 1;
};

// True when a chunker can cut with `parameters`: 0 < minimum < average < maximum <=
// kLargestChunk, the average a power of two, and a table this version knows.
bool AreUsable(const ChunkParameters& parameters);

class ContentChunker {
 public:
  // `parameters` must be usable.
  explicit ContentChunker(const ChunkParameters& parameters);

  // Scans `data`, the bytes that follow those scanned before. Returns how many of them belong to
  // the current chunk: all of them (and *cut is false), or those up to a cut (and *cut is true),
  // after which the next byte begins a new chunk.
  size_t Scan(const uint8_t* data, size_t size, bool* cut);

 private:
  ChunkParameters parameters_;
  uint64_t strictMask_ = 0;  // before the average length: cuts are rarer
  uint64_t looseMask_ = 0;   // after it: cuts are likelier
  uint64_t hash_ = 0;
  uint32_t length_ = 0;  // of the current chunk so far
};

}  // namespace orvalis::patch
