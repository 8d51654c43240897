#pragma once
// Real I/O failures for the tools' tests: a program run under strace, which makes the kernel's
// answer to one chosen system call an error. Linux only.

#include <string>
#include <vector>

namespace orvalis::test {

// Why strace cannot inject failures here, or nothing.
const char* WhyNoSyscallFaults();

// One system call a traced program made, as strace printed it.
struct TracedCall {
  int pid = 0;
  std::string name;  // "fsync", "openat", ...
  std::string line;  // the whole line, arguments and result
  int ordinal = 0;   // the how-manieth call of this name by this process or thread (from 1)
};

// Runs the shell command `command` (its first word the program) under strace, tracing the calls
// named in `calls` ("fsync,openat"); returns them in order. Throws std::runtime_error when
// strace cannot run.
std::vector<TracedCall> TraceCalls(const std::string& command, const std::string& calls);

// The shell command that runs `command` with the `ordinal`-th call named `call` of each of its
// processes and threads failing with `error` ("EIO").
std::string WithFailedCall(const std::string& command, const std::string& call, int ordinal,
                           const std::string& error = "EIO");

// The calls of `trace` after the first whose line holds `marker`, with those named in `calls`
// only; empty when no line holds it.
std::vector<TracedCall> CallsAfter(const std::vector<TracedCall>& trace, const std::string& marker,
                                   const std::vector<std::string>& calls);

}  // namespace orvalis::test
