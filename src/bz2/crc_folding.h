#pragma once
// The block CRC's bulk step on processors with a carry-less multiply: sixteen bytes at a time,
// each step multiplying what came before by x^128 modulo the CRC's polynomial (the published
// folding technique) instead of looking up a table per byte.

#include <cstddef>
#include <cstdint>

namespace orvalis::bz2 {

// The processor can fold.
bool CanFoldCrc();

// Folds the running CRC `crc` and `chunks` sixteen-byte chunks at `data` (at least one) into
// sixteen bytes whose CRC from zero equals the running CRC after all of them. Only when
// CanFoldCrc().
void FoldCrcChunks(const uint8_t* data, size_t chunks, uint32_t crc, uint8_t folded[16]);

}  // namespace orvalis::bz2
