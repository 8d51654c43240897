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

}  // namespace orvalis::test
