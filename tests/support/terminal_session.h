#pragma once
// A program run on a terminal of its own (a pseudo-terminal), answering its prompts as a person
// would: each answer is typed once the program has asked, never before. Linux only.

#include <string>
#include <vector>

namespace orvalis::test {

struct TerminalRun {
  int code = -1;       // the exit code; -1 when the program did not exit by itself in time
  std::string screen;  // what the program wrote on the terminal
};

// Runs the shell command `command` on a new terminal. Each time the terminal's output grows by a
// prompt (text that ends with ": " after the last answer), the next of `answers` is typed,
// followed by Enter. A program still running `seconds` after it last wrote is ended.
TerminalRun RunOnTerminal(const std::string& command, const std::vector<std::string>& answers,
                          int seconds = 20);

}  // namespace orvalis::test
