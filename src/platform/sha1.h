#pragma once
// SHA-1 digests through the system's own cryptography (OpenSSL on Linux, CNG on Windows).

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvalis::platform {

using Sha1Digest = std::array<uint8_t, 20>;
// The SHA-1 digest of the `size` bytes at `data`. A digest that cannot be taken is a fatal
// internal error.
Sha1Digest Sha1(const void* data, size_t size);

}  // namespace orvalis::platform
