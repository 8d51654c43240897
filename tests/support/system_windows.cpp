// What the fixtures need from Windows itself.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixtures.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows/system_text.h"

namespace orvalis::test {
namespace {

using platform::windows::Wide;

// True while someone holds `path` open without letting others delete or rename it.
bool HeldBySomeone(const std::wstring& path) {
  const HANDLE probe =
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A handle that the child inherits, for its output.
HANDLE InheritedOutput(const char* name) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, 0, nullptr);
}

}  // namespace

const char* const kNoInput = "NUL";
const bool kFilesHaveExecuteBits = false;
const bool kUnixNamesAndLinks = false;

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments)
    : program_(arguments.at(0)) {
  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    commandLine += (commandLine.empty() ? L"\"" : L" \"") + Wide(argument) + L"\"";
  }
  const HANDLE out = InheritedOutput("background.out");
  const HANDLE err = InheritedOutput("background.err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // A process group of its own, so that Ctrl+Break reaches it alone.
  EXPECT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process));
  ::CloseHandle(out);
  ::CloseHandle(err);
  ::CloseHandle(process.hThread);
  process_ = reinterpret_cast<intptr_t>(process.hProcess);
  processId_ = process.dwProcessId;
}

BackgroundProgram::~BackgroundProgram() {
  if (process_ != -1) {
    Kill();
    Wait();
  }
}

const int BackgroundProgram::kKilled = 137;

void BackgroundProgram::Kill() {
  ::TerminateProcess(reinterpret_cast<HANDLE>(process_), static_cast<UINT>(kKilled));
}

bool BackgroundProgram::RequestStop(const std::string& uniqueText) {
  if (::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId_)) return true;
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    return false;
  }
  // Wine starts a host program given by its path on the Z: drive. The host's shell finds the
  // program's process by its name (what the kernel keeps of it: 15 characters) and by a file it
  // holds open in the test's folder (the wineserver, which holds them too, has another name).
  const std::string name = platform::Utf8Path(platform::FsPath(program_).stem()).substr(0, 15);
  const std::string script = "for p in /proc/[0-9]*; do case $(cat $p/comm 2>/dev/null) in '" +
                             name +
                             "'*) "
                             "ls -l $p/fd 2>/dev/null | grep -qF -- '" +
                             uniqueText +
                             "' && kill -INT ${p#/proc/};; "
                             "esac; done";
  std::wstring command = L"Z:\\bin\\sh -c \"" + Wide(script) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10'000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

int BackgroundProgram::Wait() {
  const auto process = reinterpret_cast<HANDLE>(process_);
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  process_ = -1;
  return static_cast<int>(code);
}

// std::system hands back the program's exit code itself.
int ExitStatus(int status) { return status; }

// Wine's cmd answers 9009 ("Can't recognize ...") when it could not start a program, and under
// load it now and then cannot start one that is there; now and then cmd itself does not start
// (_wsystem answers -1 with errno set, and no redirection of the command is made). A command of
// ours that truly is missing fails the same way three times.
int RunShell(const std::string& command) {
  constexpr int kCouldNotStart = 9009;
  int status = kCouldNotStart;
  bool started = false;
  for (int attempt = 0; attempt < 3 && (!started || status == kCouldNotStart); ++attempt) {
    errno = 0;
    status = ::_wsystem(Wide(command).c_str());
    started = status != -1 || errno == 0;
  }
  return status;
}

OneProcessor::OneProcessor() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return;
  all_ = std::make_shared<DWORD_PTR>(process);
  bound_ = ::SetProcessAffinityMask(::GetCurrentProcess(), process & (~process + 1)) != 0;
}

OneProcessor::~OneProcessor() {
  if (bound_) ::SetProcessAffinityMask(::GetCurrentProcess(), *static_cast<DWORD_PTR*>(all_.get()));
}

BusyFile::BusyFile(const std::string& path) : path_(path) {
  // The command interpreter holds its input file open (others may read and write it, not
  // delete or rename it) while ping waits; the player's running game holds its files alike.
  std::wstring system(MAX_PATH, L'\0');
  system.resize(::GetSystemDirectoryW(system.data(), MAX_PATH));
  const std::wstring interpreter = system + L"\\cmd.exe";
  std::wstring command = L"cmd.exe /d /c \"ping -n 120 127.0.0.1 >NUL <\"" + Wide(path) + L"\"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A job of its own, so that ending it ends ping too.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (!::CreateProcessW(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
    ::CloseHandle(job);
    return;
  }
  ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  holder_ = std::shared_ptr<void>(job, [](void* handle) {
    ::TerminateJobObject(handle, 0);
    ::CloseHandle(handle);
  });
  const std::wstring name = Wide(path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(held_ = HeldBySomeone(name)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

BusyFile::~BusyFile() {
  if (holder_ == nullptr) return;
  holder_.reset();
  const std::wstring name = Wide(path_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (HeldBySomeone(name) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

UnreadableFile::UnreadableFile(const std::string& path)
    : handle_(reinterpret_cast<intptr_t>(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0,
                                                       nullptr, CREATE_ALWAYS, 0, nullptr))) {
  // Open with no sharing at all: nobody else may open it while the handle lives.
  EXPECT_NE(reinterpret_cast<HANDLE>(handle_), INVALID_HANDLE_VALUE);
}

UnreadableFile::~UnreadableFile() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::string UnreadableFile::Reason() { return "Device or resource busy"; }

bool SetFileSizeLimit(int64_t /*bytes*/) { return false; }

void ClearFileSizeLimit() {}

SmallFileSystem::SmallFileSystem(const std::string& path, const std::string& /*size*/)
    : path_(path), mounted_(false) {}

SmallFileSystem::~SmallFileSystem() = default;

bool SmallFileSystem::Resize(const std::string& /*size*/) { return false; }

const char* SmallFileSystem::WhyNotMounted() {
  return "a Windows test cannot make a small disk of its own (under Wine every drive is a folder "
         "of the host's file system)";
}

}  // namespace orvalis::test
