#pragma once
// Which system and processor a program file is made for, read from its header: a launcher
// never replaces itself with a program this system cannot run, and the publisher labels each
// launcher it lists with the system it is for.

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::platform {

// The system and processor that the executable whose first bytes are `header` runs on:
// "linux-x86_64", "linux-arm64", "linux-x86", "windows-x86_64", "windows-arm64", "windows-x86";
// nothing when the bytes are no ELF or PE program of those (a script, a text, a truncated
// header). An ELF or PE program for another processor is named "linux-<machine number>" or
// "windows-<machine number>", so that it never equals this program's.
std::optional<std::string> ExecutableSystem(std::string_view header);

// ExecutableSystem of the file at `path`; nothing when it cannot be read or is no program.
std::optional<std::string> ExecutableSystemOfFile(const std::string& path);

// ExecutableSystem of the running program's own file, read once; any thread.
const std::optional<std::string>& ThisProgramSystem();

}  // namespace orvalis::platform
