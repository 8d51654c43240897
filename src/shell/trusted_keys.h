#pragma once
// The publisher's public keys bound into a launcher (`packsmith trust`): with one, the launcher
// uses only lists signed with it. Two are bound while the publisher changes keys.

#include <string>
#include <vector>

#include "platform/resources.h"
#include "signing/ed25519_key.h"

namespace orvalis::shell {

// The resource that carries them: raw data, the keys' 32 bytes one after the other.
inline constexpr const char* kTrustedKeysResourceName = "TRUSTED_KEYS";
inline constexpr size_t kMaxTrustedKeys = 2;

// The keys `archive`'s launcher trusts; none when it carries no such resource. Throws
// std::runtime_error when the resource holds anything but one or two keys: a launcher that was
// meant to check signatures must not quietly stop checking them.
std::vector<signing::PublicKey> ReadTrustedKeys(const platform::ResourceArchive& archive);

std::string TrustedKeysData(const std::vector<signing::PublicKey>& keys);

}  // namespace orvalis::shell
