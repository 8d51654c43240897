#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/main_thread.h"
#include "platform/windows/system_text.h"
// After windows.h.
#include <shellapi.h>

namespace orvalis::platform {
namespace {

using windows::Wide;

// The command line that CommandLineToArgvW (and every C runtime) splits back into `argv`.
std::wstring CommandLineOf(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    const std::wstring wide = Wide(argument);
    if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += wide;
      continue;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : wide) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped.
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

}  // namespace

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) {
      path.resize(length);
      return windows::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(windows::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

namespace {

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

}  // namespace

bool PrepareConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
  // Progress lines redraw themselves with escape sequences.
  for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    DWORD mode = 0;
    const HANDLE handle = ::GetStdHandle(stream);
    if (::GetConsoleMode(handle, &mode)) {
      ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  return IsConsole(STD_OUTPUT_HANDLE);
}

bool ErrorsGoToTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool EnterFolder(const std::string& folder) {
  return ::SetCurrentDirectoryW(windows::Wide(folder).c_str()) != 0 || windows::Failed();
}

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

void ReturnLargeBlocksWhenFreed() {
  // The Windows heap gives large blocks back to the system on its own.
}

int CPUCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return __builtin_popcountll(process);
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

void LowerThreadPriority() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

int64_t QueryPerformanceCounter() {
  LARGE_INTEGER ticks{};
  ::QueryPerformanceCounter(&ticks);
  return ticks.QuadPart;
}

int64_t QueryPerformanceFrequency() {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

void OnTerminateSignal(std::function<void()> onRequest) {
  // Ctrl+C, Ctrl+Break, the console window closed, the user logging off or the system shutting
  // down: the system calls the handler on a thread of its own.
  static std::function<void()> request;
  static std::atomic<int> received{0};
  request = std::move(onRequest);
  // A program started in a process group of its own begins with Ctrl+C ignored: heed it again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(
      [](DWORD event) -> BOOL {
        if (received++ == 0) {
          Queue(request);
          return TRUE;
        }
        // A second request ends the process at once, as a second signal does on Linux: 130 for
        // Ctrl+C, 143 for the rest (128 + SIGINT or SIGTERM).
        ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
      },
      TRUE);
}

std::string FindProgram(const std::string& name) {
  std::wstring path(MAX_PATH, L'\0');
  const std::wstring wide = Wide(name);
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, wide.c_str(), L".exe",
                                       static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0) return "";
    if (length < path.size()) {
      path.resize(length);
      return windows::Narrow(path);
    }
    path.resize(length);
  }
}

std::string ProgramFileName(std::string_view tool) { return std::string(tool) + ".exe"; }

int SpawnDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (argv.empty()) return EINVAL;
  std::wstring commandLine = CommandLineOf(argv);
  const std::wstring program = Wide(argv[0]);
  const std::wstring folder = Wide(workingFolder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No console, no handles of ours, a process group of its own (so that a Ctrl+C meant for us
  // does not reach it).
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, folder.c_str(), &startup, &process)) {
    return windows::ErrnoOf(::GetLastError());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return 0;
}

}  // namespace orvalis::platform
