/*
 * Converts between public keys and the bare 32-byte records a launcher carries as raw data; no
 * count is stored, so the number of keys follows from the data's size.
 */
#include "shell/trusted_keys.h"

#include <cstring>
#include <stdexcept>

namespace orvalis::shell {

std::vector<signing::PublicKey> ReadTrustedKeys(const platform::ResourceArchive& archive) {
  const auto data = archive.Find(platform::ResourceType::RawData, kTrustedKeysResourceName);
  if (!data) return {};
  constexpr size_t kKeySize = sizeof(signing::PublicKey);
  // A missing resource gave an empty list above, but an empty one throws: 64 bytes make two keys,
  // while 0, 33 or 96 are refused.
  if (data->empty() || data->size() % kKeySize != 0 || data->size() / kKeySize > kMaxTrustedKeys) {
    throw std::runtime_error("The launcher's trusted keys are damaged (" +
                             std::to_string(data->size()) +
                             " bytes). Bind them again with packsmith trust.");
  }
  std::vector<signing::PublicKey> keys(data->size() / kKeySize);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::memcpy(keys[i].data(), data->data() + i * kKeySize, kKeySize);
  }
  return keys;
}

std::string TrustedKeysData(const std::vector<signing::PublicKey>& keys) {
  std::string data;
  for (const signing::PublicKey& key : keys) {
    data.append(reinterpret_cast<const char*>(key.data()), key.size());
  }
  return data;
}

}  // namespace orvalis::shell
