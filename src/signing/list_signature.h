#pragma once
// The signature of a published list, "files.xml.sig" beside "files.xml": a few lines of text,
// each "name value", the last one the Ed25519 signature over every byte before it.
//
//   orvalis-signature 1
//   key 3f2a9c0d5e1b7a64
//   publication 12
//   expires 2027-01-15T10:00:00Z        (only when the publisher gave the list an end)
//   sha256 <64 hex digits: the SHA-256 of the exact bytes of files.xml>
//   signature <128 hex digits>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signing/ed25519_key.h"
#include "signing/sha256.h"

namespace orvalis::signing {

inline constexpr char kSignatureFileName[] = "files.xml.sig";
// No real signature comes near this; a server that sends more is not sending one.
inline constexpr size_t kMaxSignatureSize = 4096;

struct ListSignature {
  std::string keyId;
  uint64_t publication = 0;
  std::optional<int64_t> expires;  // seconds since 1970 (UTC)
  Sha256Digest listDigest{};
  Signature signature{};
};

// The signature file for `list`, signed with `key`.
std::string SignList(std::string_view list, const SigningKey& key, uint64_t publication,
                     std::optional<int64_t> expires);

// Reads a signature file; nothing when it is not one this program can read (another format
// version, a missing or malformed line).
std::optional<ListSignature> ParseListSignature(std::string_view text);

// Why a list is refused, or kGood.
enum class ListVerdict {
  kGood,
  kNotSigned,   // no signature file
  kDamaged,     // a signature file this program cannot read
  kUnknownKey,  // signed by a key that is not trusted
  kMismatch,    // the signature or the list's digest does not hold
  kExpired,     // signed, but its end has passed
  kOlder,       // older than a publication this installation has seen
};

struct ListCheck {
  ListVerdict verdict = ListVerdict::kNotSigned;
  ListSignature signature;  // as read, when there was one
};

// Checks `list` against its signature file (nothing when the server has none), with the
// trusted keys, the time now (seconds since 1970) and the highest publication number this
// installation has accepted before. The order: a signature at all, readable, a trusted key, a
// good signature over the list's bytes, not expired, not older.
ListCheck CheckList(std::string_view list, const std::optional<std::string>& signatureFile,
                    const std::vector<PublicKey>& trusted, int64_t now, uint64_t highestSeen);

// "2027-01-15 10:00 UTC".
std::string UtcText(int64_t seconds);

}  // namespace orvalis::signing
