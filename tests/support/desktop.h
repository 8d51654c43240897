#pragma once
// A program with windows, run by a test as the player would run it, and what the test does on
// the desktop meanwhile: find its windows, click, drag, press keys (through xdotool).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::test {

// A program started in the background through /bin/sh.
class ChildProcess {
 public:
  // Runs `command`; its standard output and error go to `outputFile`.
  ChildProcess(const std::string& command, const std::string& outputFile);
  // Kills the program if it still runs, and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit code once the program has ended, waiting up to `seconds`; nullopt while it runs.
  // A program ended by a signal gives 128 + the signal's number.
  std::optional<int> Wait(double seconds);
  void Signal(int number);

 private:
  pid_t pid_;
  std::optional<int> code_;
};

// Polls `condition` every 50 ms for up to `seconds`; true as soon as it holds.
bool WaitUntil(const std::function<bool()>& condition, double seconds);

// The shown windows whose title is exactly `title`, as X window ids.
std::vector<std::string> ShownWindows(const std::string& title);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
Geometry WindowGeometry(const std::string& window);

// The pointer on the screen: a left click at (x, y), and a drag with the left button held.
void Click(int x, int y);
void Drag(int fromX, int fromY, int toX, int toY);
// Presses `key` (an X key name such as "Return") in `window`.
void PressKey(const std::string& window, const std::string& key);

}  // namespace orvalis::test
