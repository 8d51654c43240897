#pragma once
// The tools on an end-to-end road: this build's, or the Windows build's in the folder that
// ORVALIS_WINDOWS_BUILD names, run by the Wine that ORVALIS_WINE names (scripts/build-windows
// --test runs the Linux build's end-to-end tests so, against servers on this machine).

#include <string>

namespace orvalis::test {

struct Programs {
  // Shell commands that start each tool, before its arguments.
  std::string publish, update;
  bool windows = false;
  // How the program is told of the local `path` on the shell's command line: Wine shows the
  // root as drive Z:.
  std::string Path(std::string path) const;
};

// This build's tools at `publish` and `update`, unless ORVALIS_WINDOWS_BUILD names another.
Programs ProgramsUnderTest(const std::string& publish, const std::string& update);

}  // namespace orvalis::test
