#pragma once
// The publisher's Ed25519 keys: made and kept by orvalis-publish, the public half bound into
// launchers and the headless updater, which check the list's signature with it.
//
// Files: the private key is PKCS#8 PEM, encrypted with a passphrase (AES-256, the key derived
// by PBKDF2); the public key is SubjectPublicKeyInfo PEM ("-----BEGIN PUBLIC KEY-----"), the
// form every Ed25519 tool reads.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::signing {

using PublicKey = std::array<uint8_t, 32>;
using Signature = std::array<uint8_t, 64>;

// The passphrase that guards a private key file, or nothing to have it asked on the terminal.
using Passphrase = std::optional<std::string>;

// A key's short name: the first 8 bytes of the SHA-256 of its 32 public bytes, as 16 hex digits.
std::string KeyId(const PublicKey& key);

// Reads a public key file; throws std::runtime_error naming `path` when it cannot be read or
// holds no Ed25519 public key (a private key file given by mistake is named as one). Never asks
// for a passphrase.
PublicKey ReadPublicKeyFile(const std::string& path);
// Reads a public key from its PEM text; nothing when the text holds no Ed25519 public key (a
// private key, encrypted or not, is no public key: it is refused without asking for anything).
std::optional<PublicKey> ParsePublicKey(std::string_view pem);
std::string PublicKeyPem(const PublicKey& key);

class SigningKey {
 public:
  // A new random key.
  static SigningKey Generate();
  // Reads the private key file at `path`, decrypting it with `passphrase`. Throws
  // std::runtime_error naming the file when it cannot be read, the passphrase is wrong, or it
  // holds no Ed25519 private key.
  static SigningKey Read(const std::string& path, const Passphrase& passphrase);

  SigningKey(SigningKey&&) noexcept;
  ~SigningKey();

  PublicKey Public() const;
  Signature Sign(std::string_view message) const;
  // The private key file's text, encrypted with `passphrase` (asked on the terminal when
  // empty). Throws std::runtime_error when it cannot be made.
  std::string PrivateKeyPem(const Passphrase& passphrase) const;

 private:
  struct State;
  explicit SigningKey(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// True when `signature` is `key`'s Ed25519 signature of `message`.
bool Verify(const PublicKey& key, std::string_view message, const Signature& signature);

// The shortest passphrase a new key is encrypted with.
inline constexpr size_t kShortestPassphrase = 4;

// Asks for a new key's passphrase on the terminal, twice, without showing it. Throws
// std::runtime_error "the passphrase must have at least 4 characters", "the two passphrases
// differ", or why the terminal could not be read.
std::string AskNewPassphrase();

// Writes a new key: its private half to `keyFile` (created exclusively, mode 0600, refused when
// anything is at that path), encrypted with `passphrase`, and its public half to `keyFile` +
// ".pub". Returns the public key. Throws std::runtime_error naming what could not be written, or
// saying that the passphrase is shorter than kShortestPassphrase.
PublicKey GenerateKeyFiles(const std::string& keyFile, const std::string& passphrase);

}  // namespace orvalis::signing
