#pragma once
// The running process: who it is, where it lives, how it ends, and how it starts others.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::platform {

// Full path of the running executable (/proc/self/exe).
std::string ExecutablePath();

// The program's arguments, argv[0] first, as UTF-8 (a Windows build reads its wide command line:
// argv there holds the ANSI code page's approximation).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Readies standard output and error for UTF-8 text and the terminal's escape sequences (a
// Windows console is switched to both). True when standard output is a terminal rather than a
// file or pipe.
bool PrepareConsole();
// True when standard error is a terminal.
bool ErrorsGoToTerminal();

// The launcher folder: everything the launcher keeps is relative to it. Defaults to the folder
// of the running executable; a tool that plays the launcher in another folder sets it.
// Always ends with "/".
std::string LauncherFolder();
void SetLauncherFolder(const std::string& folder);

// Makes `folder` the process's working folder; false (errno set) when it cannot.
bool EnterFolder(const std::string& folder);

uint32_t ProcessId();

// The number of logical processors this process may run on, at least 1.
int CPUCount();

// The calling thread gives way to the process's other threads whenever they have work, and runs
// in the time they leave: for workers that must never hold up the thread that feeds them.
void LowerThreadPriority();

// From now on, heap blocks of 256 KiB and more are taken from the system and given back when
// freed, instead of the allocator's default of raising that threshold as such blocks are
// freed (which lets a long job's heap grow with every block size it has seen). Threads that
// pass large buffers around then keep the same memory from the first block to the last.
void ReturnLargeBlocksWhenFreed();

// Performance counter: ticks since an arbitrary start, and ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Ends the process at once with `code`, its output flushed. Only the programs' entry points
// call it; a library that must end the application raises ApplicationEnd.
[[noreturn]] void ExitProcess(int code);

// A failure that valid input cannot cause (a library that cannot start): the program stops with
// a message on standard error.
[[noreturn]] void FatalInternalError(const char* what);

// Makes SIGTERM and SIGINT polite requests to end: the first one runs `onRequest` on the main
// thread (it is queued there); a second one ends the process at once with 128 + its number.
// Whichever thread the system picks to receive a signal (libraries start threads of their own,
// with their own signal masks), its handler only hands the number to a watcher thread. Once per
// process.
void OnTerminateSignal(std::function<void()> onRequest);

// Asks the application to end in its own time (its main loop sees TerminateRequested).
void RequestTerminate();
bool TerminateRequested();

// The file name of the kit's program `tool` as a person finds it on this system: "packsmith"
// here (a Windows system adds ".exe").
std::string ProgramFileName(std::string_view tool);

// The full path of the program `name` in the folders of PATH, or empty when there is none.
std::string FindProgram(const std::string& name);

// Starts `argv` as a separate process in its own session, without a terminal, with
// `workingFolder` as its working folder. No shell sees the arguments. Returns 0 when the program
// started, or the system's error code that says why it could not (see ErrorDescription).
int SpawnDetached(const std::vector<std::string>& argv, const std::string& workingFolder);

}  // namespace orvalis::platform
