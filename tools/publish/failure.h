#pragma once
// How the publisher's parts report what failed: a std::runtime_error naming the path.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace orvalis::publish {

[[noreturn]] inline void Fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error(platform::Utf8Path(path) + ": " + what);
}

// The description of the last failed platform call on this thread.
inline std::string LastError() { return platform::ErrorDescription(platform::LastErrorCode()); }

}  // namespace orvalis::publish
