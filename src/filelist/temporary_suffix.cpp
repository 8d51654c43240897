/*
 * Finds a temporary suffix that no path of the list ends with, by trying numbered candidates in a
 * fixed order.
 */
#include "filelist/temporary_suffix.h"

#include "platform/text.h"

namespace orvalis::filelist {
namespace {

// Only `text` is lowered, so `suffix` must come in lower case.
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

std::string TemporarySuffix(const WorkList& files, const File& self) {
  for (int attempt = 0;; ++attempt) {
    std::string suffix = kDefaultTemporarySuffix;
    if (attempt > 0) suffix += std::to_string(attempt);
    const std::u16string wide = platform::Widen(suffix);
    const std::u16string record = wide + platform::Widen(kRecordExtension);
    // An entry "a.orvalis-part.resume" rules out the plain suffix through `record`, and the next
    // attempt tries ".orvalis-part1".
    const auto takes = [&](const File& entry) {
      return EndsWithIgnoringCase(entry.path, wide) || EndsWithIgnoringCase(entry.path, record);
    };
    bool taken = takes(self);
    for (auto it = files.begin(); !taken && it != files.end(); ++it) taken = takes(*it);
    // The loop ends because a finite list can rule out only finitely many numbers.
    if (!taken) return suffix;
  }
}

}  // namespace orvalis::filelist
