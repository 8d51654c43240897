/*
 * Computes MD5 digests with OpenSSL, reusing one context per object: Update calls feed a message,
 * and Finish returns its digest and readies the object for the next. OpenSSL failures go to
 * FatalInternalError, not to the caller.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include "platform/process.h"

namespace orvalis::platform {

struct Md5::State {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr) FatalInternalError("EVP_MD_CTX_new failed");
  Restart();
}

Md5::~Md5() = default;

void Md5::Restart() {
  if (EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) != 1) {
    FatalInternalError("EVP_DigestInit_ex failed");
  }
}

void Md5::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(state_->context.get(), data, size) != 1) {
    FatalInternalError("EVP_DigestUpdate failed");
  }
}

Md5::Digest Md5::Finish() {
  Digest digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1) {
    FatalInternalError("EVP_DigestFinal_ex failed");
  }
  // A finalised context takes no more data until it is initialised again.
  Restart();
  return digest;
}

}  // namespace orvalis::platform
