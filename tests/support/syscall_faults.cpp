/*
 * Builds strace command lines so that a test can learn which system calls a program makes and then
 * fail a chosen one. TraceCalls runs the program and numbers its calls, CallsAfter narrows that
 * list to those behind a marker, and a name and ordinal from it go to WithFailedCall, which runs
 * nothing itself but returns the command to run.
 */
#include "syscall_faults.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

#include "fixtures.h"

namespace orvalis::test {

const char* WhyNoSyscallFaults() {
  // Static, so strace is looked for once per test process.
  static const bool present = RunShell("strace -V >/dev/null 2>&1") == 0;
  return present ? nullptr : "strace is not installed (scripts/install-deps installs it)";
}

std::vector<TracedCall> TraceCalls(const std::string& command, const std::string& calls) {
  const std::string log = NewTemporaryFolder("strace") + "/calls.log";
  // With -f, children and threads are traced too and the lines carry the process id that is parsed
  // below.
  RunShell("strace -f -qq -o '" + log + "' -e trace=" + calls + " " + command +
           " >/dev/null 2>&1 </dev/null");
  std::ifstream in(log);
  if (!in) throw std::runtime_error("strace wrote no log for: " + command);
  std::vector<TracedCall> trace;
  std::map<std::pair<int, std::string>, int> counts;
  for (std::string line; std::getline(in, line);) {
    // "1234  fsync(3) = 0", and with threads "<... fsync resumed>" for a call already counted.
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    size_t start = line.find_first_not_of(' ', space);
    if (start == std::string::npos || line.compare(start, 4, "<...") == 0) continue;
    const size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    TracedCall call;
    call.pid = std::atoi(line.substr(0, space).c_str());
    call.name = line.substr(start, paren - start);
    call.line = line;
    // Counted per process and name: two fsync calls by 1234 and one by 1235 get 1, 2 and 1.
    call.ordinal = ++counts[{call.pid, call.name}];
    trace.push_back(std::move(call));
  }
  std::error_code ignored;
  // The error code keeps a failed clean-up from throwing away the trace.
  std::filesystem::remove_all(std::filesystem::path(log).parent_path(), ignored);
  return trace;
}

std::string WithFailedCall(const std::string& command, const std::string& call, int ordinal,
                           const std::string& error) {
  // Ordinal 2 gives ":error=EIO:when=2", so the first call and those after the second go through.
  return "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call + ":error=" + error +
         ":when=" + std::to_string(ordinal) + " " + command;
}

std::vector<TracedCall> CallsAfter(const std::vector<TracedCall>& trace, const std::string& marker,
                                   const std::vector<std::string>& calls) {
  const auto at = std::find_if(trace.begin(), trace.end(), [&](const TracedCall& call) {
    return call.line.find(marker) != std::string::npos;
  });
  std::vector<TracedCall> after;
  // Without a match there is no `at + 1` to start from.
  if (at == trace.end()) return after;
  std::copy_if(at + 1, trace.end(), std::back_inserter(after), [&](const TracedCall& call) {
    return std::find(calls.begin(), calls.end(), call.name) != calls.end();
  });
  return after;
}

}  // namespace orvalis::test
