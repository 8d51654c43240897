#pragma once
// The script that replaces a running program with its new version: it waits until the program
// has ended, deletes the old file, moves the new one into place, starts it and removes itself.
// A shell script on Linux, a batch file for the command interpreter on Windows.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::platform {

struct Replacement {
  uint32_t pid = 0;         // the running program, asked to end
  std::string folder;       // where it lives; every name below is relative to it
  std::string oldName;      // its file name
  std::string newPath;      // the new program's path (the system's separators)
  bool hasNewFile = false;  // the new program waits as newPath + ".new"
};

// "update.sh" or "update.bat".
extern const char* const kReplacementScriptName;

// The script's lines, in order.
std::vector<std::string> ReplacementScriptLines(const Replacement& replacement);

// The script's file content: its lines with the system's line ends.
std::string ReplacementScriptText(const Replacement& replacement);

// Starts the script at `path`, without a window and detached, in `folder`. 0, or the errno
// value that says why it could not start.
int StartReplacementScript(const std::string& path, const std::string& folder);

}  // namespace orvalis::platform
