#include "platform/desktop_shortcut.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "platform/linux/desktop_entry.h"

namespace orvalis::platform {
namespace fs = std::filesystem;
namespace {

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
    const std::string text = ReadWholeFile(path);
    if (text.rfind("[Desktop Entry]\n", 0) == 0 && text.find(runs) != std::string::npos) {
      fs::remove(path, error);
    }
  }
}

}  // namespace

std::string DesktopFolder() {
  const std::string home = HomeFolder();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs =
      (configHome != nullptr && *configHome != '\0' ? std::string(configHome) : home + "/.config") +
      "/user-dirs.dirs";
  try {
    std::istringstream lines(ReadWholeFile(dirs));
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

std::string UserDataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  return dataHome != nullptr && *dataHome != '\0' ? std::string(dataHome)
                                                  : HomeFolder() + "/.local/share";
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

void MakeDesktopShortcut(const DesktopShortcut& shortcut, const std::string& desktopFolder,
                         const std::string& dataFolder) {
  const std::string& name = shortcut.name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
  // What makes an entry this launcher's own: it runs this program from this folder.
  const std::string runs = "\nExec=" + DesktopExecArgument(shortcut.target) +
                           "\nPath=" + DesktopString(shortcut.workingFolder) + "\n";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopString(name) +
                      "\nComment=" + DesktopString(shortcut.description) + runs;
  // The shortcut is a convenience: any failure to make it goes unreported.
  try {
    if (shortcut.icon) {
      const std::string iconFolder = dataFolder + "/icons";
      fs::create_directories(iconFolder);
      const std::string iconFile = iconFolder + "/orvalis-launcher.png";
      WriteWholeFile(iconFile, *shortcut.icon);
      entry += "Icon=" + DesktopString(iconFile) + "\n";
    }
    entry += "Terminal=false\n";
    for (const std::string& folder : {desktopFolder, dataFolder + "/applications"}) {
      fs::create_directories(folder);
      const std::string file = folder + "/" + name + ".desktop";
      WriteWholeFile(file, entry, 0755);
      RemoveEarlierEntries(folder, file, runs);
    }
  } catch (const std::exception&) {
  }
}

}  // namespace orvalis::platform
