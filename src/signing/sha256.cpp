/*
 * Wraps an OpenSSL digest context that the constructor starts and Finish starts again, so one
 * object can hash several messages in turn. An OpenSSL failure ends in a fatal internal error, so
 * callers get no status to check. The hex helpers turn bytes into text and back.
 */
#include "signing/sha256.h"

#include <openssl/evp.h>

#include "platform/process.h"

namespace orvalis::signing {

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr) platform::FatalInternalError("EVP_MD_CTX_new failed");
  Restart();
}

Sha256::~Sha256() = default;

void Sha256::Restart() {
  if (EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    platform::FatalInternalError("EVP_DigestInit_ex failed");
  }
}

void Sha256::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(state_->context.get(), data, size) != 1) {
    platform::FatalInternalError("EVP_DigestUpdate failed");
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1) {
    platform::FatalInternalError("EVP_DigestFinal_ex failed");
  }
  // After EVP_DigestFinal_ex the context takes no more data until it is initialised again; without
  // this the next Update would fail.
  Restart();
  return digest;
}

Sha256Digest Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Finish();
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xAF becomes "af".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

bool ParseHex(std::string_view text, uint8_t* out, size_t size) {
  // The exact length keeps the reads at 2 * i and 2 * i + 1 below inside `text`.
  if (text.size() != size * 2) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < size; ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace orvalis::signing
