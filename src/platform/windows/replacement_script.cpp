#include "platform/replacement_script.h"

#include "platform/windows/system_text.h"

namespace orvalis::platform {

const char* const kReplacementScriptName = "update.bat";

// The batch file: stop echoing, read what follows as UTF-8, ask the launcher's windows to close
// (no forced kill), wait about two seconds, delete the old file, move the new one in when it
// came as ".new", start the new launcher with an empty window title, delete the script. The
// names are relative to the working folder the script is started in.
std::vector<std::string> ReplacementScriptLines(const Replacement& r) {
  const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
  std::vector<std::string> lines = {
      "@echo off",
      "chcp 65001",
      "taskkill /PID " + std::to_string(r.pid),
      "ping 127.0.0.1 -n 3 > nul",
      "del " + quoted(r.oldName),
  };
  if (r.hasNewFile) lines.push_back("ren " + quoted(r.newPath + ".new") + " " + quoted(r.newPath));
  lines.push_back("start \"\" " + quoted(r.newPath));
  lines.push_back(std::string("del ") + kReplacementScriptName);
  return lines;
}

std::string ReplacementScriptText(const Replacement& replacement) {
  // Every line ends with CR LF, the last one too. The names are UTF-8, as the interpreter reads
  // them once the second line has switched it to code page 65001; the rest is ASCII, the same in
  // every ANSI code page.
  std::string text;
  for (const std::string& line : ReplacementScriptLines(replacement)) text += line + "\r\n";
  return text;
}

int StartReplacementScript(const std::string& path, const std::string& folder) {
  // The command interpreter from the system folder, by its full path, with the script's path
  // quoted: a folder name with spaces cannot make it run something else. No window.
  std::wstring system(MAX_PATH, L'\0');
  const UINT length = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return windows::ErrnoOf(::GetLastError());
  system.resize(length);
  const std::wstring interpreter = system + L"\\cmd.exe";
  std::wstring commandLine = L"cmd.exe /d /c \"\"" + windows::Wide(path) + L"\"\"";
  const std::wstring workingFolder = windows::Wide(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, workingFolder.c_str(),
                        &startup, &process)) {
    return windows::ErrnoOf(::GetLastError());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return 0;
}

}  // namespace orvalis::platform
