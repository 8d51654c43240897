#include "platform/replacement_script.h"

#include "platform/process.h"

namespace orvalis::platform {
namespace {

// `word` as one single-quoted shell word.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

const char* const kReplacementScriptName = "update.sh";

// Asks the program to end, waits until it has (at most about 30 seconds), deletes the old
// file, moves the new one in, gives it its run bit, starts it detached, and deletes the script.
// Every name is a single-quoted word.
std::vector<std::string> ReplacementScriptLines(const Replacement& r) {
  const std::string pid = std::to_string(r.pid);
  const std::string target = ShellQuote("./" + r.newPath);
  std::vector<std::string> lines = {
      "#!/bin/sh",
      "# Replaces the launcher once it has ended; written by the launcher itself.",
      "cd " + ShellQuote(r.folder) + " || exit 1",
      "kill -TERM " + pid + " 2>/dev/null",
      "waited=0",
      "while kill -0 " + pid + " 2>/dev/null && [ $waited -lt 300 ]; do",
      "  sleep 0.1; waited=$((waited + 1))",
      "done",
      "rm -f -- " + ShellQuote(r.oldName),
  };
  if (r.hasNewFile) lines.push_back("mv -f -- " + ShellQuote(r.newPath + ".new") + " " + target);
  lines.push_back("chmod +x -- " + target);
  lines.push_back("setsid " + target + " </dev/null >/dev/null 2>&1 &");
  lines.push_back(std::string("rm -f -- ") + kReplacementScriptName);
  return lines;
}

std::string ReplacementScriptText(const Replacement& replacement) {
  std::string text;
  for (const std::string& line : ReplacementScriptLines(replacement)) text += line + "\n";
  return text;
}

int StartReplacementScript(const std::string& path, const std::string& folder) {
  return SpawnDetached({"/bin/sh", path}, folder);
}

}  // namespace orvalis::platform
