#pragma once
// Bytes for tests to publish, compress and compare: needs nothing of the launcher, so the tests
// of any room (and of any platform) can use it.

#include <cstddef>
#include <string>

namespace orvalis::test {

// Deterministic, compressible bytes.
std::string MakeContent(size_t size, unsigned seed);
// Bytes that bzip2 cannot shrink (for objects of a wanted compressed size).
std::string MakeNoise(size_t size, unsigned seed);
// The header of a program file, as far as a reader of formats looks: "elf" (little-endian,
// 64-bit) or "pe", for the machine number `machine` (0x3E and 0x8664 are x86-64).
std::string ProgramHeader(const std::string& format, unsigned machine);

}  // namespace orvalis::test
