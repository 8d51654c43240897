// What the fixtures need from Linux itself.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fixtures.h"

// POSIX leaves this declaration to the program; it hands the test's environment to the spawned
// child.
extern char** environ;

namespace orvalis::test {

const char* const kNoInput = "/dev/null";
const bool kFilesHaveExecuteBits = true;
const bool kUnixNamesAndLinks = true;

// A wait status packs the exit code: 256 means exit code 1. Death by a signal gives -1.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int RunShell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

SmallFileSystem::SmallFileSystem(const std::string& path, const std::string& size) : path_(path) {
  std::filesystem::create_directories(path_);
  // Mounting needs privileges, so a refusal is only recorded, and the destructor then leaves the
  // path alone.
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // Detaching works even while files on it are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::Resize(const std::string& size) {
  // A remount changes the limit of the mounted tmpfs and keeps its files.
  return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments) {
  // These pointers borrow the strings in `arguments`, which outlive the spawn; the null pointer
  // ends the list.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "background.out", O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "background.err", O_WRONLY | O_CREAT, 0644);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a path to the program.
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  process_ = pid;
  processId_ = static_cast<uint32_t>(pid);
}

BackgroundProgram::~BackgroundProgram() {
  // After Wait the child is already reaped, and its id may belong to another process.
  if (process_ > 0) {
    Kill();
    Wait();
  }
}

// 128 + 9 = 137, the same value Wait returns for a child ended by SIGKILL.
const int BackgroundProgram::kKilled = 128 + SIGKILL;

void BackgroundProgram::Kill() { ::kill(static_cast<pid_t>(processId_), SIGKILL); }

bool BackgroundProgram::RequestStop(const std::string& /*uniqueText*/) {
  return ::kill(static_cast<pid_t>(processId_), SIGTERM) == 0;
}

int BackgroundProgram::Wait() {
  int status = 0;
  ::waitpid(static_cast<pid_t>(processId_), &status, 0);
  process_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

OneProcessor::OneProcessor() {
  auto all = std::make_shared<cpu_set_t>();
  if (::sched_getaffinity(0, sizeof *all, all.get()) != 0) return;
  // Keeps the old mask for the destructor to restore.
  all_ = all;
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // Picks the first processor already allowed: from 2 and 3 it takes 2, since processor 0 may be
    // out of bounds.
    if (CPU_ISSET(cpu, all.get())) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  bound_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

OneProcessor::~OneProcessor() {
  if (bound_) ::sched_setaffinity(0, sizeof(cpu_set_t), static_cast<cpu_set_t*>(all_.get()));
}

BusyFile::BusyFile(const std::string& path) : path_(path) {
  // A file with a mount on it cannot be renamed over.
  const std::string over = path + ".over";
  WriteFile(over, "mounted over it");
  held_ = ::mount(over.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BusyFile::~BusyFile() {
  if (held_) ::umount2(path_.c_str(), MNT_DETACH);
  std::filesystem::remove(path_ + ".over");
}

UnreadableFile::UnreadableFile(const std::string& path)
    : handle_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
  // A socket exists like a file but can never be opened.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies one byte less than fits, so the zeroed last byte still ends the path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(
      ::bind(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Closing does not remove the socket's name from the file system.
UnreadableFile::~UnreadableFile() { ::close(static_cast<int>(handle_)); }

std::string UnreadableFile::Reason() { return "No such device or address"; }

bool SetFileSizeLimit(int64_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit changes, so ClearFileSizeLimit can raise it to the hard limit again
  // without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  // A write past the limit raises SIGXFSZ, which ends the process by default; ignored, the write
  // fails with an error instead. Programs started from here inherit both the limit and the ignored
  // signal.
  std::signal(SIGXFSZ, SIG_IGN);
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void ClearFileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

const char* SmallFileSystem::WhyNotMounted() {
  return "this machine does not let the test mount a small file system";
}

}  // namespace orvalis::test
