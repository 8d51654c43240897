#pragma once
// What packsmith does to launchers and skins; main.cpp only reads the command line.

#include <map>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace orvalis::packsmith {

struct SettingsValues {
  std::string newsUrl, updateUrl, shortcutName;
  bool skipShortcut = false;
  bool noStartFlag = false;
  std::vector<std::string> mirrors = {};  // tried in order before the update address
};

// Writes the settings resource into `launcher`, replacing an earlier one. Throws
// std::runtime_error when the file is not a launcher, the update address is not an http or
// https address ending with "/", the news address (when given) is not an http or https
// address, or a text is longer than a setting can hold.
void WriteSettings(const std::string& launcher, const SettingsValues& values);

// Binds the link buttons' addresses: `addresses` maps a word of shell::kBindableLinks ("website",
// ...) to an http or https address. Buttons not named keep what `launcher` had (the build's
// defaults until bound). Throws std::runtime_error when the file is not a launcher or an address
// is not an http or https address.
void WriteLinks(const std::string& launcher, const std::map<std::string, std::string>& addresses);

// Binds the publisher's public keys, read from `keyFiles` (one, or two while keys change), into
// `launcher`, replacing the ones bound before; returns their ids. Throws std::runtime_error when
// the file is not a launcher, a key file holds no Ed25519 public key, or the files are not one
// or two different keys.
std::vector<std::string> WriteTrustedKeys(const std::string& launcher,
                                          const std::vector<std::string>& keyFiles);

// The addresses `archive`'s launcher opens, one "  <option>: <address>" line per bindable button;
// an address the build came with is marked as its example, and a last line names every button
// still at one.
std::string LinkLines(const platform::ResourceArchive& archive);

enum class ResourceListing { Hidden, Listed };
// `launcher`'s decoded settings, its link addresses and trusted keys, as text for a person; then
// the number of its resources, or each of them when they are to be listed.
std::string Describe(const std::string& launcher, ResourceListing listing);

// Builds a sealed image pack from the files <id>.png of `skinDir`. Throws when the folder holds
// no such file or one that is not a PNG.
std::string BuildPack(const std::string& skinDir);

// Puts the layout's pictures, the files <control>.<picture>.png of `layoutDir`, into `program`
// as raw data named <control>.<picture>, replacing earlier ones, in one rewrite. Throws when the
// folder holds no such file or one that is not a PNG.
void PutLayoutArt(const std::string& program, const std::string& layoutDir);

// Puts `file`'s bytes into `program` as a resource of `type` named by `id` or `name`. The
// program must be an executable of either system (ELF or PE).
void PutFile(const std::string& program, platform::ResourceType type, int id,
             const std::string& name, const std::string& file);

}  // namespace orvalis::packsmith
