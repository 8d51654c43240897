/*
 * Starts a program in the background through the shell and works the desktop by running xdotool.
 * ChildProcess forks in its constructor and collects the child in Wait or in the destructor; code_
 * tells that this has happened. The pointer and key functions go through Xdotool, which fails the
 * current test when the command does, while the window functions read a command's output.
 */
#include "desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixtures.h"

namespace orvalis::test {
namespace {

void Xdotool(const std::string& arguments) {
  EXPECT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& command, const std::string& outputFile) {
  pid_ = ::fork();
  // The child never returns into the test: if the shell cannot be started, it leaves with 127 and
  // skips the test program's exit handlers.
  if (pid_ == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // A program that reads its input meets the end of file at once instead of the test's terminal.
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // The child was already collected, and the system may have given its number to another process,
  // which a kill would hit.
  if (code_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::optional<int> ChildProcess::Wait(double seconds) {
  WaitUntil(
      [this] {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child killed by SIGKILL, signal 9, gives 137.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      seconds);
  return code_;
}

void ChildProcess::Signal(int number) { ::kill(pid_, number); }

bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  // The condition is tried before the clock, so it gets one try even with 0 seconds.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> ShownWindows(const std::string& title) {
  // The name is a search pattern, so the anchors keep longer titles that contain this one out.
  const CommandResult found =
      RunCommand("xdotool search --onlyvisible --name " + ShellQuoted("^" + title + "$"));
  return found.out;
}

Geometry WindowGeometry(const std::string& window) {
  Geometry g;
  for (const std::string& line : RunCommand("xdotool getwindowgeometry --shell " + window).out) {
    // A line without = is read from its start, since npos + 1 is 0, and then matches none of the
    // prefixes.
    std::istringstream in(line.substr(line.find('=') + 1));
    int value = 0;
    in >> value;
    if (line.rfind("X=", 0) == 0) g.x = value;
    if (line.rfind("Y=", 0) == 0) g.y = value;
    if (line.rfind("WIDTH=", 0) == 0) g.width = value;
    if (line.rfind("HEIGHT=", 0) == 0) g.height = value;
  }
  return g;
}

void Click(int x, int y) {
  Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void Drag(int fromX, int fromY, int toX, int toY) {
  Xdotool("mousemove --sync " + std::to_string(fromX) + " " + std::to_string(fromY) +
          " mousedown 1");
  // In steps, as a hand moves.
  for (int step = 1; step <= 4; ++step) {
    // Multiplying before dividing makes the last step land exactly on the target: from 0 to 10 the
    // stops are 2, 5, 7 and 10.
    Xdotool("mousemove --sync " + std::to_string(fromX + (toX - fromX) * step / 4) + " " +
            std::to_string(fromY + (toY - fromY) * step / 4));
  }
  Xdotool("mouseup 1");
}

void PressKey(const std::string& window, const std::string& key) {
  // Waits until the window has the focus, as the key goes to whichever window holds it.
  Xdotool("windowfocus --sync " + window + " key " + key);
}

}  // namespace orvalis::test
