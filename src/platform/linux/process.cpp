/*
 * Answers questions about the running process and its machine, tunes its memory and thread
 * priority, and handles termination requests and the starting of other programs. Termination
 * passes from a signal handler through a pipe to a waiting thread, because a handler may do very
 * little itself. Programs are started by path, without a search, so a bare name goes through
 * FindProgram first.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

extern char** environ;

namespace orvalis::platform {

std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool PrepareConsole() { return ::isatty(STDOUT_FILENO) == 1; }

bool ErrorsGoToTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool EnterFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

void ReturnLargeBlocksWhenFreed() {
  static std::once_flag once;
  // Blocks of 256 KiB or more get their own mapping, which free hands back to the system at once.
  // Setting the threshold also stops glibc from raising it by itself as such blocks are freed.
  std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
}

int CPUCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on: 2 when it is confined to 2 of 16. The online
  // count below serves when this call fails.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void LowerThreadPriority() {
  // Five steps of niceness below the process: a third of the share of a thread at its level.
  constexpr int kSteps = 5;
  constexpr int kLowest = 19;
  // -1 is a valid niceness as well as the error result, so only errno, cleared first, tells them
  // apart.
  errno = 0;
  const int process = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(process + kSteps, kLowest));
}

// Nanoseconds of a clock that never goes back; a difference divided by QueryPerformanceFrequency
// gives seconds, so 1500000000 is 1.5.
int64_t QueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t QueryPerformanceFrequency() { return 1'000'000'000; }

// The first signal hands `onRequest` to Queue; a second one, of either kind, ends the process
// without waiting for it. Meant to be called once, since the pipe is static: the handler can
// capture nothing and has to reach it that way.
void OnTerminateSignal(std::function<void()> onRequest) {
  static int signalPipe[2] = {-1, -1};
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) FatalInternalError("pipe2 failed");
  struct sigaction action {};
  // Async-signal-safe: one byte, the signal's number, into the pipe.
  action.sa_handler = [](int number) {
    const auto byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  std::thread([onRequest = std::move(onRequest)] {
    const auto next = [] {
      char number = 0;
      // Reads again when interrupted; otherwise it blocks until a handler writes a byte.
      while (::read(signalPipe[0], &number, 1) != 1) {
      }
      return static_cast<int>(number);
    };
    next();
    Queue(onRequest);
    // The shell's convention for death by signal: 130 after SIGINT (2), 143 after SIGTERM (15).
    ExitProcess(128 + next());
  }).detach();
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string folders = path;
  // `<=` lets a trailing colon count as one last empty entry, and an empty entry means the current
  // folder: "/usr/bin:" tries "/usr/bin", then ".".
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    // Folders usually pass the X_OK test too, so they are ruled out separately.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string ProgramFileName(std::string_view tool) { return std::string(tool); }

// Returns 0 or an error number directly, not through errno. `argv[0]` must be a path, and a
// relative one is resolved from `workingFolder`, because the folder change comes before the
// program is loaded.
int SpawnDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  // The pointers borrow the strings of `argv`, which outlive the call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  for (int fd = 0; fd < 3; ++fd) {
    // File actions run in the order added: the standard streams are tied to /dev/null first, then
    // everything from descriptor 3 up is closed, so no file or pipe of this process leaks into the
    // program.
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The program starts with no signal blocked and every signal at its default, whatever the
  // spawning thread had.
  sigset_t none, terminating;
  sigemptyset(&none);
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &terminating);
  // Settings above take effect only through these flags. The new session detaches the program from
  // this terminal, so its Ctrl+C does not reach it.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return result;
}

}  // namespace orvalis::platform
