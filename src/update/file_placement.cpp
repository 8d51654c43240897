#include "update/file_placement.h"

#include "platform/files.h"
#include "platform/text.h"

namespace orvalis::update {
InstallationBounds::InstallationBounds(const std::string& folder)
    : root_(platform::RealPath(folder)) {}

bool InstallationBounds::Contains(const std::string& folder) {
  if (const auto known = verdicts_.find(folder); known != verdicts_.end()) return known->second;
  const std::string resolved = platform::RealPath(folder);
  // A folder that is missing now may be made later: only verdicts on existing folders stay.
  if (resolved.empty()) return false;
  const bool inside = platform::PathIsWithin(resolved, root_);
  verdicts_[folder] = inside;
  return inside;
}

std::string LocalFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kFolderSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::u16string FileErrorText(const std::u16string& path, int code) {
  return path + u"\n" + platform::Utf8ToUtf16(platform::ErrorDescription(code));
}

}  // namespace orvalis::update
