#include "update/file_placement.h"

#include "platform/files.h"
#include "platform/text.h"

namespace orvalis::update {
namespace {

bool EndsWithIgnoringCase(const std::u16string& text, const std::u16string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char16_t c = text[text.size() - suffix.size() + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string TemporarySuffix(const FileSet& files, const File& self) {
  for (int attempt = 0;; ++attempt) {
    std::string suffix = kDefaultTemporarySuffix;
    if (attempt > 0) suffix += std::to_string(attempt);
    const std::u16string wide = platform::Widen(suffix);
    bool taken = EndsWithIgnoringCase(self.path, wide);
    for (auto it = files.begin(); !taken && it != files.end(); ++it) {
      taken = EndsWithIgnoringCase(it->path, wide);
    }
    if (!taken) return suffix;
  }
}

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
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string FileErrorText(const std::u16string& path, int code) {
  return path + u"\n" + platform::Utf8ToUtf16(platform::ErrorDescription(code));
}

std::u16string ErrorCodeCaption(int code) { return platform::Widen(std::to_string(code)); }

}  // namespace orvalis::update
