#pragma once
// How downloaded files reach their place: each is written under a temporary name beside its
// path and renamed over it only once it is whole and verified, and nothing is written outside
// the installation folder.

#include <map>
#include <string>

#include "update/list_names.h"

namespace orvalis::update {

// The installation folder as the file system resolves it, and the test that a folder lies
// inside it once its links are followed.
class InstallationBounds {
 public:
  InstallationBounds() = default;
  // `folder`: the launcher folder; resolved here.
  explicit InstallationBounds(const std::string& folder);

  // True when the existing `folder` resolves inside the installation. Verdicts are kept per
  // folder for the job's life. False for a folder that does not exist (LastErrorCode ENOENT).
  bool Contains(const std::string& folder);

 private:
  std::string root_;
  std::map<std::string, bool> verdicts_;
};

// The folder part of a file-system path ("." for a bare name).
std::string LocalFolderOf(const std::string& path);

// A box text about a file-system error: the path, a line break, the system's description.
std::u16string FileErrorText(const std::u16string& path, int code);

class JobDisplay;

// Creates the folders that the entries' paths need, parents first, never inside a folder that
// leads outside the installation. False after a box on `display` naming a folder that could not
// be created.
bool CreateFolders(const WorkList& files, InstallationBounds& installation,
                   const JobDisplay& display);

// The captions of boxes about a file-system error: what failed.
inline constexpr char16_t kCannotWriteCaption[] = u"Cannot write";
inline constexpr char16_t kCannotReadCaption[] = u"Cannot read";

}  // namespace orvalis::update
