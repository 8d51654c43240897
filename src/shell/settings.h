#pragma once
// The settings that bind a launcher build to one game server, kept scrambled in the launcher's
// raw-data resource 64832 and written there by packsmith.

#include <array>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "signing/ed25519_key.h"

namespace orvalis::shell {

inline constexpr int kSettingsResourceId = 64832;

// The 512-byte table both the launcher and packsmith scramble the settings with, built from
// resources/settings-key.hex.
const std::array<uint8_t, 512>& SettingsKey();

// Stored byte i = plain byte i XOR key[i mod 512]; the same operation undoes it.
void Scramble(std::string& bytes);

struct Settings {
  std::u16string newsUrl;
  std::u16string updateUrl;
  std::u16string shortcutName;
  std::u16string gamePath;
  bool skipShortcut = false;
  bool startJobFlag = false;
  double updateStamp = 0.0;
  // The publisher's keys, from a resource of their own (shell/trusted_keys.h).
  std::vector<signing::PublicKey> trustedKeys;
  // The mirrors, from a resource of their own (shell/mirrors.h).
  std::vector<std::u16string> mirrors;

  Settings() = default;
  // Reads raw data `resourceId` of `resources`. When it is missing, or its counted strings run
  // past its end, shows "No settings. Please use packsmith" (the tool's file name on this
  // system) and throws std::runtime_error
  // "No resource!".
  Settings(const platform::ResourceArchive& resources, int resourceId, double defaultStamp);
};

// The plain (unscrambled) resource for five texts: each a 16-bit little-endian count of UTF-16
// units followed by the units. Throws std::length_error when a text is longer than 65,535 units.
std::string EncodeSettingsStrings(const std::u16string& news, const std::u16string& update,
                                  const std::u16string& shortcut,
                                  const std::u16string& skipShortcut,
                                  const std::u16string& startJobFlag);

}  // namespace orvalis::shell
