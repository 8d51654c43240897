#include "update/placed_files.h"

#include <sstream>
#include <stdexcept>

#include "filelist/file_record.h"
#include "filelist/path_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/file_placement.h"

namespace orvalis::update {
namespace {

constexpr char kHeader[] = "orvalis-placed 1";

}  // namespace

std::string PlacedRecordPath(const std::u16string& folder) {
  return platform::LauncherFolder() + LocalPath(filelist::FolderPart(folder)) + kPlacedFileName;
}

FileSet ReadPlacedRecord(const std::string& path) {
  FileSet placed;
  if (!platform::FileExists(path)) return placed;
  std::istringstream lines(platform::ReadWholeFile(path));
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return placed;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    File entry;
    entry.path = platform::Utf8ToUtf16(line);
    placed.insert(std::move(entry));
  }
  return placed;
}

void WritePlacedRecord(const std::string& path, const FileSet& placed,
                       const std::string& temporarySuffix) {
  std::string text = std::string(kHeader) + "\n";
  for (const File& entry : placed) {
    const std::string line = platform::Utf16ToUtf8(entry.path);
    // A name with a line break could not be read back as one path: it is not recorded.
    if (line.find_first_of("\r\n") != std::string::npos) continue;
    text += line + "\n";
  }
  try {
    platform::WriteWholeFile(path, text, 0644, temporarySuffix);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + error.what());
  }
}

int RemoveUnlistedFiles(FileSet& placed, const WorkList& listed, InstallationBounds& installation) {
  int removed = 0;
  for (auto it = placed.begin(); it != placed.end();) {
    if (HoldsPath(listed, it->path)) {
      ++it;
      continue;
    }
    const std::string local = LocalPath(it->path);
    const bool mayGo = filelist::IsSafeListPath(it->path) &&
                       installation.Contains(LocalFolderOf(local)) && platform::IsPlainFile(local);
    if (mayGo && !platform::RemoveFile(local)) {
      ++it;  // tried again by the next run
      continue;
    }
    // Removed; or gone already, or no longer ours (a link or a folder in its place, its folder
    // moved out of the game folder): the record forgets it either way.
    if (mayGo) ++removed;
    it = placed.erase(it);
  }
  return removed;
}

}  // namespace orvalis::update
