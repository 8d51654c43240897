/*
 * Gathers what the launcher needs at start, keeps the player's choices between runs and makes the
 * desktop shortcut. LoadStartupValues fills the shared AppSettings from the resources and from the
 * stamp in the client folder. LoadChoices and SaveChoices use a two-line text file in that same
 * folder; the loader accepts more encodings and line endings than the saver writes. An unreadable
 * choices file falls back to defaults, while bad settings or mirrors throw.
 */
#include "shell/startup.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "filelist/update_stamp.h"
#include "platform/desktop_shortcut.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shell/mirrors.h"
#include "shell/trusted_keys.h"
#include "update/job_settings.h"

namespace orvalis::shell {

// Holds default values until LoadStartupValues has run, so code that reads it must come later.
Settings AppSettings;

namespace {

// The client folder as a file-system path below `launcherFolder`.
std::string ClientFolder(const std::string& launcherFolder) {
  // Joined as they stand: no separator is added here, nor by the callers before a file name.
  return launcherFolder + filelist::LocalPath(update::kClientFolder);
}

// The byte order mark picks the encoding, and without one the bytes are taken as UTF-8. FF FE 41
// 00 gives "A", and so does FE FF 00 41.
std::u16string DecodeText(const std::string& bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return platform::Utf8ToUtf16(std::string_view(bytes).substr(3));
  }
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    std::u16string text;
    // Starts after the mark and takes whole pairs; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(
          static_cast<char16_t>(little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1)));
    }
    return text;
  }
  return platform::Utf8ToUtf16(bytes);
}

// Lines ending at CR LF, LF or CR; a break after the last line makes no extra line.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string has no promised content, so it is emptied before reuse.
      line.clear();
    } else {
      line.push_back(text[i]);
    }
  }
  // Keeps a last line that has no break. Empty lines in between are kept too, which matters to
  // LoadChoices, as it counts lines.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Accepts the whole text or nothing: "100" gives 100, while "100x" and " 100" are refused. `value`
// is untouched on failure.
bool ParseInteger(const std::u16string& text, int& value) {
  const std::string narrow = platform::Utf16ToUtf8(text);
  // strtol would read an empty text as 0 and stop at its end, so it would pass the test below.
  if (narrow.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error must be
  // removed first.
  errno = 0;
  const long parsed = std::strtol(narrow.c_str(), &end, 10);
  // `long` may be wider than 32 bits, hence the range test. The white-space test is needed because
  // strtol skips leading blanks.
  if (*end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX ||
      std::isspace(static_cast<unsigned char>(narrow[0]))) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

bool LoadStartupValues(const platform::ResourceArchive& resources,
                       const std::string& launcherFolder) {
  // This replaces the whole object, so the keys, mirrors and stamp have to be set after it. If the
  // settings cannot be read, the constructor throws and AppSettings keeps its old value.
  AppSettings = Settings(resources, kSettingsResourceId, 0.0);
  AppSettings.trustedKeys = ReadTrustedKeys(resources);
  AppSettings.mirrors = ReadMirrors(resources);
  AppSettings.updateStamp =
      filelist::ReadStamp(ClientFolder(launcherFolder) + filelist::kStampFileName);
  return true;
}

// The language starts from `current`, but the game path starts from the default, whatever
// `current` holds.
Choices LoadChoices(const std::string& launcherFolder, const Choices& current) {
  Choices choices = current;
  choices.gamePath = kDefaultGamePath;
  std::string bytes;
  try {
    bytes = platform::ReadWholeFile(ClientFolder(launcherFolder) + kChoicesFileName);
  } catch (const std::runtime_error&) {
    return choices;
  }
  const std::vector<std::u16string> lines = SplitLines(DecodeText(bytes));
  int base = 0;
  // Both values are taken or neither: a missing line, an extra one or a bad number leaves the
  // starting values.
  if (lines.size() == 2 && ParseInteger(lines[1], base)) {
    choices.gamePath = lines[0];
    choices.languageBase = base;
  }
  return choices;
}

// A path "a" with base 100 is written as "a", CR LF, "100", CR LF, which SplitLines turns back
// into two lines. The text is UTF-8 without a mark, DecodeText's last case. A failed write is not
// caught here.
void SaveChoices(const std::string& launcherFolder, const Choices& choices) {
  platform::WriteWholeFile(ClientFolder(launcherFolder) + kChoicesFileName,
                           platform::Utf16ToUtf8(choices.gamePath) + "\r\n" +
                               std::to_string(choices.languageBase) + "\r\n");
}

// Fills in the running program's own resources and the user's folders, then calls the longer form,
// which takes them as parameters.
void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description) {
  CreateDesktopIcon(target, linkName, workingFolder, description, platform::ResourceArchive::Own(),
                    platform::DesktopFolder(), platform::UserDataFolder());
}

void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description,
                       const platform::ResourceArchive& resources, const std::string& desktopFolder,
                       const std::string& dataFolder) {
  // The icon is the one the windows use. If it is missing, the empty result is passed on as it is.
  platform::MakeDesktopShortcut(
      {platform::Utf16ToUtf8(target), platform::Utf16ToUtf8(linkName),
       platform::Utf16ToUtf8(workingFolder), platform::Utf16ToUtf8(description),
       resources.Find(platform::ResourceType::Icon, kIconResourceId)},
      desktopFolder, dataFolder);
}

}  // namespace orvalis::shell
