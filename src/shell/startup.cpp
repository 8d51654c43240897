#include "shell/startup.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "filelist/update_stamp.h"
#include "platform/files.h"
#include "platform/text.h"
#include "update/job_settings.h"

namespace orvalis::shell {
namespace fs = std::filesystem;

Settings AppSettings;

namespace {

// The client folder as a file-system path below `launcherFolder`.
std::string ClientFolder(const std::string& launcherFolder) {
  return launcherFolder + filelist::LocalPath(update::kClientFolder);
}

constexpr int kIconResourceId = 1;

std::u16string DecodeText(const std::string& bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return platform::Utf8ToUtf16(std::string_view(bytes).substr(3));
  }
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little = byte(0) == 0xFF;
    std::u16string text;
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
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(text[i]);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool ParseInteger(const std::u16string& text, int& value) {
  const std::string narrow = platform::Utf16ToUtf8(text);
  if (narrow.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(narrow.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX ||
      std::isspace(static_cast<unsigned char>(narrow[0]))) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// A value of a desktop entry's string keys: backslash and line breaks escaped.
std::string DesktopString(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\t')
      escaped += "\\t";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

bool LoadStartupValues(const platform::ResourceArchive& resources,
                       const std::string& launcherFolder) {
  AppSettings = Settings(resources, kSettingsResourceId, 0.0);
  AppSettings.updateStamp =
      filelist::ReadStamp(ClientFolder(launcherFolder) + filelist::kStampFileName);
  return true;
}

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
  if (lines.size() == 2 && ParseInteger(lines[1], base)) {
    choices.gamePath = lines[0];
    choices.languageBase = base;
  }
  return choices;
}

void SaveChoices(const std::string& launcherFolder, const Choices& choices) {
  platform::WriteWholeFile(ClientFolder(launcherFolder) + kChoicesFileName,
                           platform::Utf16ToUtf8(choices.gamePath) + "\r\n" +
                               std::to_string(choices.languageBase) + "\r\n");
}

std::string DesktopFolder() {
  const std::string home = HomeFolder();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs =
      (configHome != nullptr && *configHome != '\0' ? std::string(configHome) : home + "/.config") +
      "/user-dirs.dirs";
  try {
    std::istringstream lines(platform::ReadWholeFile(dirs));
    for (std::string line; std::getline(lines, line);) {
      const std::string key = "XDG_DESKTOP_DIR=\"";
      if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
      if (!value.empty() && value[0] == '/') return value;
    }
  } catch (const std::runtime_error&) {
  }
  return home + "/Desktop";
}

std::string DesktopExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Then the string escaping every value gets, and "%" is a field code unless doubled.
  std::string value;
  for (char c : DesktopString(quoted)) {
    value += c;
    if (c == '%') value += '%';
  }
  return value;
}

namespace {

// Removes the entries of `desktopFolder` other than `kept` that this launcher wrote under an
// earlier shortcut name: desktop entries that hold `runs` (its Exec and Path lines).
void RemoveEarlierEntries(const std::string& desktopFolder, const std::string& kept,
                          const std::string& runs) {
  constexpr std::uintmax_t kLargestEntry = 64 * 1024;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(desktopFolder, error)) {
    const std::string path = item.path().string();
    if (path == kept || item.path().extension() != ".desktop" || !item.is_regular_file(error) ||
        item.file_size(error) > kLargestEntry) {
      continue;
    }
    const std::string text = platform::ReadWholeFile(path);
    if (text.rfind("[Desktop Entry]\n", 0) == 0 && text.find(runs) != std::string::npos) {
      fs::remove(path, error);
    }
  }
}

}  // namespace

void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::string iconFolder =
      (dataHome != nullptr && *dataHome != '\0' ? std::string(dataHome)
                                                : HomeFolder() + "/.local/share") +
      "/icons";
  CreateDesktopIcon(target, linkName, workingFolder, description, platform::ResourceArchive::Own(),
                    DesktopFolder(), iconFolder);
}

void CreateDesktopIcon(const std::u16string& target, const std::u16string& linkName,
                       const std::u16string& workingFolder, const std::u16string& description,
                       const platform::ResourceArchive& resources, const std::string& desktopFolder,
                       const std::string& iconFolder) {
  const std::string name = platform::Utf16ToUtf8(linkName);
  // The name comes from the settings resource; it names a file in the desktop folder and
  // nothing outside it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
  // What makes an entry this launcher's own: it runs this program from this folder.
  const std::string runs = "\nExec=" + DesktopExecArgument(platform::Utf16ToUtf8(target)) +
                           "\nPath=" + DesktopString(platform::Utf16ToUtf8(workingFolder)) + "\n";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopString(name) +
                      "\nComment=" + DesktopString(platform::Utf16ToUtf8(description)) + runs;
  // The shortcut is a convenience: any failure to make it goes unreported.
  try {
    if (const auto icon = resources.Find(platform::ResourceType::Icon, kIconResourceId)) {
      fs::create_directories(iconFolder);
      const std::string iconFile = iconFolder + "/orvalis-launcher.png";
      platform::WriteWholeFile(iconFile, *icon);
      entry += "Icon=" + DesktopString(iconFile) + "\n";
    }
    entry += "Terminal=false\n";
    fs::create_directories(desktopFolder);
    const std::string file = desktopFolder + "/" + name + ".desktop";
    platform::WriteWholeFile(file, entry, 0755);
    RemoveEarlierEntries(desktopFolder, file, runs);
  } catch (const std::exception&) {
  }
}

}  // namespace orvalis::shell
