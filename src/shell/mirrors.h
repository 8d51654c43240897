#pragma once
// Addresses that serve copies of the update server's objects and packs (`packsmith settings
// --mirror`): the launcher fetches files from them in order before the update address, which
// alone serves the list and its signature.

#include <string>
#include <vector>

#include "platform/resources.h"

namespace orvalis::shell {

// The resource that carries them: raw data, one address a line, UTF-8.
inline constexpr const char* kMirrorsResourceName = "MIRRORS";

// Why `address` cannot be a mirror (it must be http:// or https:// and end with "/"); empty
// when it can.
std::string MirrorProblem(const std::string& address);

// The mirrors `archive`'s launcher fetches from; none when it carries no such resource. Throws
// std::runtime_error naming an address that cannot be one.
std::vector<std::u16string> ReadMirrors(const platform::ResourceArchive& archive);

// The resource's bytes for `addresses`; throws std::runtime_error naming one that cannot be a
// mirror.
std::string MirrorsData(const std::vector<std::string>& addresses);

}  // namespace orvalis::shell
