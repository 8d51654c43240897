/*
 * Runs a shell command on a pseudo-terminal and loops over its output, typing one answer each time
 * the text since the last answer ends in a prompt. Silence, a failed read or a failed write ends
 * the loop; then the child is reaped and its exit code kept.
 */
#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace orvalis::test {

TerminalRun RunOnTerminal(const std::string& command, const std::vector<std::string>& answers,
                          int seconds) {
  TerminalRun run;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  size_t answered = 0;
  size_t answeredAt = 0;  // where in the screen the last answer was typed
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    const int polled = ::poll(&ready, 1, seconds * 1000);
    if (polled == 0) {
      ::kill(child, SIGKILL);
      break;
    }
    if (polled < 0 && errno == EINTR) continue;
    char buffer[4096];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program and everything on its terminal have ended
    run.screen.append(buffer, static_cast<size_t>(n));
    // Looking only past answeredAt keeps one prompt from drawing two answers while the program is
    // still silent or writing slowly.
    const std::string since = run.screen.substr(answeredAt);
    if (answered < answers.size() && since.size() >= 2 &&
        since.compare(since.size() - 2, 2, ": ") == 0) {
      const std::string typed = answers[answered++] + "\n";
      if (::write(terminal, typed.data(), typed.size()) < 0) break;
      answeredAt = run.screen.size();
    }
  }
  ::close(terminal);
  int status = 0;
  // A child ended by SIGKILL fails WIFEXITED, so code keeps its -1.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

}  // namespace orvalis::test
