/*
 * Computes MD5 digests through one OpenSSL context that lives as long as the object, restarted
 * after each digest so that one object can serve many inputs in turn.
 */
#include "filelist/md5.h"

#include <openssl/evp.h>

#include "platform/process.h"

namespace orvalis::filelist {

Md5::Md5() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (context_ == nullptr) platform::FatalInternalError("EVP_MD_CTX_new failed");
  Restart();
}

Md5::~Md5() = default;

void Md5::Restart() {
  if (EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
    platform::FatalInternalError("EVP_DigestInit_ex failed");
  }
}

void Md5::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
    platform::FatalInternalError("EVP_DigestUpdate failed");
  }
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
    platform::FatalInternalError("EVP_DigestFinal_ex failed");
  }
  // A finalised context takes no more data until it is initialised again, so the next Update
  // depends on this.
  Restart();
  return digest;
}

}  // namespace orvalis::filelist
