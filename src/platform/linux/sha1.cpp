/*
 * Hashes one complete buffer in a single OpenSSL call and returns the digest by value.
 */
#include "platform/sha1.h"

#include <openssl/sha.h>

namespace orvalis::platform {

Sha1Digest Sha1(const void* data, size_t size) {
  Sha1Digest digest{};
  ::SHA1(static_cast<const unsigned char*>(data), size, digest.data());
  return digest;
}

}  // namespace orvalis::platform
