/*
 * Computes a SHA-1 digest in one call through the system's CNG library. The provider is opened
 * once, on first use, and kept, while each call creates and destroys its own hash, so calls share
 * no hashing state.
 */
#include "platform/sha1.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/windows/system_text.h"
// After windows.h.
#include <bcrypt.h>

namespace orvalis::platform {

Sha1Digest Sha1(const void* data, size_t size) {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0) {
      FatalInternalError("BCryptOpenAlgorithmProvider(SHA1) failed");
    }
    return handle;
  }();
  BCRYPT_HASH_HANDLE hash = nullptr;
  Sha1Digest digest{};
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  bool done = ::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // BCryptHashData takes at most 4 GiB at a time.
  for (size_t at = 0; done && at < size;) {
    // Pieces of 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5.
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(size - at, 1u << 30));
    done = ::BCryptHashData(hash, bytes + at, piece, 0) == 0;
    at += piece;
  }
  done = done && ::BCryptFinishHash(hash, digest.data(), digest.size(), 0) == 0;
  // Comes before the failure check, so the hash is released either way.
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  if (!done) FatalInternalError("SHA-1 digest failed");
  return digest;
}

}  // namespace orvalis::platform
