#include "update/file_placement.h"

#include <set>

#include "filelist/path_text.h"
#include "platform/files.h"
#include "platform/text.h"
#include "update/job_display.h"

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

bool CreateFolders(const WorkList& files, InstallationBounds& installation,
                   const JobDisplay& display) {
  std::set<std::u16string> folders;
  for (const File& entry : files) {
    const std::u16string part = filelist::FolderPart(entry.path);
    for (size_t slash = part.find(u'\\'); slash != std::u16string::npos;
         slash = part.find(u'\\', slash + 1)) {
      folders.insert(part.substr(0, slash));
    }
  }
  for (const std::u16string& folder : folders) {
    const std::string local = LocalPath(folder);
    if (platform::DirectoryExists(local)) continue;
    // Parents come first: one that leads outside the installation (through a link) gets no
    // folder made in it. Its files are refused when they arrive.
    if (!installation.Contains(LocalFolderOf(local))) continue;
    if (platform::MakeDirectory(local)) continue;
    const int code = platform::LastErrorCode();
    display.ShowBox(FileErrorText(ShownPath(folder), code), kCannotWriteCaption,
                    platform::MessageIcon::None);
    return false;
  }
  return true;
}

}  // namespace orvalis::update
