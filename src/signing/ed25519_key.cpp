/*
 * Makes, stores and uses Ed25519 keys through OpenSSL, whose objects sit in unique_ptrs so that a
 * throw frees them. A public key is 32 plain bytes that become an EVP_PKEY for the length of one
 * call, while a SigningKey keeps its EVP_PKEY in State. PEM text goes in and out through memory
 * BIOs. PublicKeyPem and SigningKey's methods put OpenSSL's reason, taken from the thread's error
 * queue, into what they throw; ParsePublicKey and Verify, for which bad input is an ordinary
 * answer, clear that queue.
 */
#include "signing/ed25519_key.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "signing/sha256.h"

namespace orvalis::signing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// OpenSSL's reason for the last failure on this thread, and its queue emptied.
std::string OpenSslReason() {
  // ERR_get_error takes the oldest entry, so a leftover from an earlier call would be reported in
  // place of the real reason.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The BIO reads `text` in place without copying it, so the characters must outlive the returned
// Bio.
Bio MemoryBio(std::string_view text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer, so the text is copied before the caller's Bio frees
  // it.
  return std::string(data, static_cast<size_t>(size));
}

Key PublicKeyObject(const PublicKey& key) {
  return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
             EVP_PKEY_free);
}

// OpenSSL's passphrase callback that never asks: reading a public key needs none.
int NeverAsk(char*, int, int, void*) { return -1; }

}  // namespace

struct SigningKey::State {
  Key key{nullptr, EVP_PKEY_free};
};

SigningKey::SigningKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type. A moved-from key has a null state_; Public, Sign and PrivateKeyPem would
// dereference it.
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

std::string KeyId(const PublicKey& key) {
  const Sha256Digest digest =
      Sha256Of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  return HexText(digest.data(), 8);
}

std::optional<PublicKey> ParsePublicKey(std::string_view pem) {
  // OpenSSL would take a private key here too, and ask for its passphrase on the terminal.
  if (pem.find("PRIVATE KEY-----") != std::string_view::npos) return std::nullopt;
  const Bio bio = MemoryBio(pem);
  const Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, NeverAsk, nullptr), EVP_PKEY_free);
  ERR_clear_error();
  // A well-formed public key PEM may hold another kind of key, such as RSA, so the type is checked
  // before the raw bytes are taken.
  if (key == nullptr || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
  PublicKey raw{};
  size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
    return std::nullopt;
  }
  return raw;
}

PublicKey ReadPublicKeyFile(const std::string& path) {
  // A key file is a few hundred bytes; a larger file is none.
  const std::string text = platform::ReadFileStart(path, 64 * 1024);
  // ParsePublicKey refuses such a file too, but its empty result could not tell this mistake from
  // a damaged file. The marker also matches "ENCRYPTED PRIVATE KEY-----".
  if (text.find("PRIVATE KEY-----") != std::string::npos) {
    throw std::runtime_error(path +
                             ": a private key, not a public key; give its public half (the "
                             ".pub file orvalis-publish --keygen wrote beside it)");
  }
  const std::optional<PublicKey> key = ParsePublicKey(text);
  if (!key) throw std::runtime_error(path + ": not an Ed25519 public key file");
  return *key;
}

std::string PublicKeyPem(const PublicKey& key) {
  const Key object = PublicKeyObject(key);
  const Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (object == nullptr || bio == nullptr || PEM_write_bio_PUBKEY(bio.get(), object.get()) != 1) {
    throw std::runtime_error("cannot write the public key: " + OpenSslReason());
  }
  return BioText(bio.get());
}

SigningKey SigningKey::Generate() {
  auto state = std::make_unique<State>();
  state->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (state->key == nullptr) throw std::runtime_error("cannot make a key: " + OpenSslReason());
  return SigningKey(std::move(state));
}

SigningKey SigningKey::Read(const std::string& path, const Passphrase& passphrase) {
  const std::string text = platform::ReadWholeFile(path);
  const Bio bio = MemoryBio(text);
  auto state = std::make_unique<State>();
  // Without a passphrase, OpenSSL asks for it on the terminal.
  void* given = passphrase ? const_cast<char*>(passphrase->c_str()) : nullptr;
  // With a null callback, OpenSSL takes the last argument as a NUL-terminated passphrase; it only
  // reads the text, hence the const_cast above.
  state->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, given));
  if (state->key == nullptr) {
    throw std::runtime_error(path +
                             ": cannot read the private key (wrong passphrase, or not a "
                             "key file): " +
                             OpenSslReason());
  }
  if (EVP_PKEY_get_id(state->key.get()) != EVP_PKEY_ED25519) {
    throw std::runtime_error(path + ": not an Ed25519 private key");
  }
  return SigningKey(std::move(state));
}

PublicKey SigningKey::Public() const {
  PublicKey raw{};
  size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(state_->key.get(), raw.data(), &length) != 1) {
    throw std::runtime_error("cannot read the public key: " + OpenSslReason());
  }
  return raw;
}

Signature SigningKey::Sign(std::string_view message) const {
  // Ed25519 does its own hashing, so the digest argument below is null and the whole message goes
  // through one EVP_DigestSign call; update and final calls do not work with this key type.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  Signature signature{};
  size_t length = signature.size();
  if (context == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, state_->key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("cannot sign: " + OpenSslReason());
  }
  return signature;
}

std::string SigningKey::PrivateKeyPem(const Passphrase& passphrase) const {
  const Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  const char* given = passphrase ? passphrase->c_str() : nullptr;
  const int length = passphrase ? static_cast<int>(passphrase->size()) : 0;
  if (bio == nullptr ||
      PEM_write_bio_PKCS8PrivateKey(bio.get(), state_->key.get(), EVP_aes_256_cbc(), given, length,
                                    nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write the private key: " + OpenSslReason());
  }
  return BioText(bio.get());
}

bool Verify(const PublicKey& key, std::string_view message, const Signature& signature) {
  const Key object = PublicKeyObject(key);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  // The chain stops at the first failure, so a null object never reaches OpenSSL. EVP_DigestVerify
  // can return a negative value for an error, which is why the result is compared with 1 and not
  // just tested for non-zero.
  const bool good =
      object != nullptr && context != nullptr &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, object.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ERR_clear_error();
  return good;
}

std::string AskNewPassphrase() {
  const auto ask = [](const char* prompt) {
    char text[1024] = {};
    // The last argument, 0, turns off OpenSSL's own second prompt; the repetition is asked for and
    // compared below.
    if (EVP_read_pw_string(text, sizeof text, prompt, 0) != 0) {
      throw std::runtime_error("cannot read the passphrase from the terminal");
    }
    std::string passphrase(text);
    // Unlike a plain memset, this wipe of the stack buffer is not dropped by the compiler as a
    // dead store.
    OPENSSL_cleanse(text, sizeof text);
    return passphrase;
  };
  const std::string passphrase = ask("Passphrase for the new key: ");
  if (passphrase.size() < kShortestPassphrase) {
    throw std::runtime_error("the passphrase must have at least " +
                             std::to_string(kShortestPassphrase) + " characters");
  }
  if (ask("The same passphrase again: ") != passphrase) {
    throw std::runtime_error("the two passphrases differ");
  }
  return passphrase;
}

PublicKey GenerateKeyFiles(const std::string& keyFile, const std::string& passphrase) {
  if (passphrase.size() < kShortestPassphrase) {
    throw std::runtime_error("the passphrase must have at least " +
                             std::to_string(kShortestPassphrase) + " characters");
  }
  const std::string publicFile = keyFile + ".pub";
  for (const std::string& path : {keyFile, publicFile}) {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as existing, and a path
    // that cannot be examined is refused as well. Both paths are checked before either is written,
    // so an old .pub file does not leave a new private key without its public half.
    if (std::filesystem::symlink_status(platform::FsPath(path), error).type() !=
        std::filesystem::file_type::not_found) {
      throw std::runtime_error(path + ": already exists; a key is never written over another");
    }
  }
  const SigningKey key = SigningKey::Generate();
  const PublicKey publicKey = key.Public();
  // The private half goes first: if writing it throws, no public file is left behind for a key
  // that was never stored.
  platform::WriteWholeFile(keyFile, key.PrivateKeyPem(passphrase), 0600);
  platform::WriteWholeFile(publicFile, PublicKeyPem(publicKey), 0644);
  return publicKey;
}

}  // namespace orvalis::signing
