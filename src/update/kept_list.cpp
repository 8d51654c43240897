#include "update/kept_list.h"

#include <stdexcept>

#include "filelist/path_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "update/file_placement.h"
#include "update/list_names.h"
#include "update/transfer_parts.h"

namespace orvalis::update {
namespace {

// The file: this line, the ETag, the Last-Modified, each on a line of its own, then the body.
constexpr char kKeptMagic[] = "orvalis kept answer 1";
// The head is read with this much of the file: validators are short header values.
constexpr int64_t kLongestHead = 16 * 1024;

std::string KeptPath(const std::u16string& folder, const char* name) {
  return platform::LauncherFolder() + LocalPath(filelist::FolderPart(folder)) + name;
}

// The next line of `text` from `at`, without its end; false when no line end follows.
bool NextLine(const std::string& text, size_t& at, std::string& line) {
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

// Reads the kept file's head: its validators, and where its body starts. False when there is no
// such file of this version's, or it cannot be read (the answer is then asked for whole).
bool ReadHead(const std::string& path, AnswerValidators& validators, size_t& at) {
  if (!platform::IsPlainFile(path)) return false;
  std::string head;
  try {
    head = platform::ReadFileStart(path, kLongestHead);
  } catch (const std::exception&) {
    return false;
  }
  std::string magic;
  at = 0;
  return NextLine(head, at, magic) && magic == kKeptMagic && NextLine(head, at, validators.etag) &&
         NextLine(head, at, validators.lastModified) && validators.Any();
}

}  // namespace

std::optional<AnswerValidators> KeptValidators(const std::u16string& folder, const char* name) {
  const std::string path = KeptPath(folder, name);
  AnswerValidators validators;
  size_t at = 0;
  if (!ReadHead(path, validators, at)) return std::nullopt;
  return validators;
}

std::optional<std::string> KeptBody(const std::u16string& folder, const char* name) {
  const std::string path = KeptPath(folder, name);
  AnswerValidators validators;
  size_t at = 0;
  if (!ReadHead(path, validators, at)) return std::nullopt;
  try {
    std::string body = platform::ReadWholeFile(path);
    body.erase(0, at);  // in place: a long list is not held twice
    return body;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeepAnswer(const std::u16string& folder, const char* name, const AnswerValidators& validators,
                std::string_view body, FileOutput& output) {
  const std::string path = KeptPath(folder, name);
  const bool lineBreak = validators.etag.find_first_of("\r\n") != std::string::npos ||
                         validators.lastModified.find_first_of("\r\n") != std::string::npos;
  if (!validators.Any() || lineBreak) {
    if (platform::IsPlainFile(path)) platform::RemoveFile(path);
    return;
  }
  platform::ForceDirectories(LocalFolderOf(path));
  if (!output.installation.Contains(LocalFolderOf(path))) {
    throw std::runtime_error("Cannot create file \"" + path +
                             "\". Its folder leads outside the game folder.");
  }
  try {
    platform::WriteWholeFile(path,
                             std::string(kKeptMagic) + "\n" + validators.etag + "\n" +
                                 validators.lastModified + "\n" + std::string(body),
                             0644, output.temporarySuffix);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + error.what());
  }
}

}  // namespace orvalis::update
