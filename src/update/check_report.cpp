/*
 * Turns the results of a check into sorted text lines, changing nothing on disk. Stale entries,
 * the launcher and files placed earlier are split into three lists of shown paths, which are then
 * joined in a fixed order, each path behind its word.
 */
#include "update/check_report.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/text.h"
#include "update/checker.h"

namespace orvalis::update {
namespace {

std::string Shown(const File& entry) { return platform::Utf16ToUtf8(ShownPath(entry.path)); }

}  // namespace

std::vector<std::string> CheckFindings(const WorkList& staleSet, const File& self,
                                       const std::string& launcherFile, const FileSet& placed,
                                       const WorkList& listed) {
  std::vector<std::string> missing, stale, unexpected;
  for (const File& entry : staleSet) {
    if (entry.IsTerminator()) continue;
    (platform::FileExists(LocalPath(entry.path)) ? stale : missing).push_back(Shown(entry));
  }
  if (!self.path.empty()) {
    std::optional<UnreadableFile> unreadable;
    // Existence is tested first because FileMatchesEntry also returns false for a file it cannot
    // open; an absent launcher would otherwise be reported as stale.
    if (!platform::FileExists(launcherFile)) {
      missing.push_back(Shown(self));
    } else if (!FileMatchesEntry(launcherFile, self, unreadable)) {
      stale.push_back(Shown(self));
    }
  }
  for (const File& entry : placed) {
    if (!HoldsPath(listed, entry.path) && platform::FileExists(LocalPath(entry.path))) {
      unexpected.push_back(Shown(entry));
    }
  }
  std::vector<std::string> findings;
  for (auto* kind : {&missing, &stale, &unexpected}) {
    // staleSet has its critical entries first and the launcher was appended last, so path order
    // has to be made here.
    std::sort(kind->begin(), kind->end());
    const char* word = kind == &missing ? "missing: " : kind == &stale ? "stale: " : "unexpected: ";
    for (const std::string& path : *kind) findings.push_back(word + path);
  }
  return findings;
}

}  // namespace orvalis::update
