#pragma once
// The launcher's localized texts by identifier: text N of a language is string-table entry
// language base + N, and entry N of the window's text list. The status line keeps a status index
// with its text: N for text N alone, -N for text N followed by a suffix (a file's path), 0 for
// none, so that a language switch can say the same thing in the other language.

#include <cstdint>

namespace orvalis::update {

enum class TextId : int32_t {
  kFontEntry = 0,          // "face|file" of the interface font
  kChecking = 1,           // "Checking files, please wait..."
  kCheckingFile = 2,       // "Checking " + path
  kUpdateFailed = 3,       // "Could not update files"
  kDownloadingFile = 4,    // "Downloading " + path
  kExtractingFile = 5,     // "Extracting " + path
  kDownloadComplete = 6,   // "Download complete, You may start the game"
  kUpToDate = 7,           // "All files are up to date, You may start the game"
  kDownloadingList = 8,    // "Downloading updates list"
  kUpdateFailedTitle = 9,  // "Update Failed"
  kLoading = 10,           // "Loading..."
  kFileProgress = 11,      // the caption over the file bar
  kTotalProgress = 12,     // the caption over the total bar
  kChooseLanguage = 13,
  kPassword = 14,
  kRememberMe = 15,
  kFileInUse = 16,         // "FILE IN USE!..." before the box about a busy file
  kCaseHint = 17,          // "Path is case-sensitive - try to correct it."
  kUpdatingLauncher = 18,  // "Updating the launcher…" while the new launcher downloads
  kResumingFile = 19,      // "Resuming " + path + text 20 + the size kept
  kResumedAt = 20,         // " at "
  kRetrying = 21,          // "Download interrupted, trying again in " + "8" + text 23 + ": " +
                           // path + " (2/5)"
  kNotForThisSystem = 22,  // "The new launcher is not for this system; this one stays: " + path
  kSeconds = 23,           // " s", after a number of seconds
  kNoData = 24,            // "No data from the server for " + "12" + text 23 + ": " + path
  kMegabytes = 25,         // "MB" in the size texts
  kGigabytes = 26,         // "GB"
  kSizeOf = 27,            // " of ": "1 MB of 32 MB"
  kCannotOpenLink = 28,    // the caption of the box about a link no browser opened
  kNoBrowser = 29,         // "No web browser could open this address."
  kCannotStartGame = 30,   // the caption of the box about a game that did not start
  kPatchingFile = 31,      // "Patching " + path: only its changed parts are fetched
};

inline constexpr int32_t Index(TextId id) { return static_cast<int32_t>(id); }

// The status index of text `id` shown alone.
inline constexpr int32_t StatusIndex(TextId id) { return Index(id); }
// The status index of text `id` followed by a suffix.
inline constexpr int32_t StatusIndexWithSuffix(TextId id) { return -Index(id); }

}  // namespace orvalis::update
