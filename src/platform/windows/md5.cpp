#include "platform/md5.h"

#include "platform/process.h"
#include "platform/windows/system_text.h"
// After windows.h.
#include <bcrypt.h>

namespace orvalis::platform {
namespace {

// The provider is opened once, for every digest of the process, with reusable hashes (a
// finished hash starts over at once).
BCRYPT_ALG_HANDLE Md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (::BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr,
                                      BCRYPT_HASH_REUSABLE_FLAG) != 0) {
      FatalInternalError("BCryptOpenAlgorithmProvider(MD5) failed");
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Md5::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (::BCryptCreateHash(Md5Provider(), &state_->hash, nullptr, 0, nullptr, 0,
                         BCRYPT_HASH_REUSABLE_FLAG) != 0) {
    FatalInternalError("BCryptCreateHash(MD5) failed");
  }
}

Md5::~Md5() = default;

void Md5::Restart() {
  // A reusable hash has no call to start over: finishing into a scratch digest does it.
  Digest discarded{};
  if (::BCryptFinishHash(state_->hash, discarded.data(), discarded.size(), 0) != 0) {
    FatalInternalError("BCryptFinishHash failed");
  }
}

void Md5::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    const auto piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0) != 0) {
      FatalInternalError("BCryptHashData failed");
    }
    bytes += piece;
    size -= piece;
  }
}

Md5::Digest Md5::Finish() {
  Digest digest{};
  if (::BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0) != 0) {
    FatalInternalError("BCryptFinishHash failed");
  }
  return digest;
}

}  // namespace orvalis::platform
