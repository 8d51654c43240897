#pragma once
// The command-line handling that every headless Orvalis program shares.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

namespace orvalis::cli {

inline constexpr int kExitUsage = 2;

// Parses the command line. Returns nothing when the tool should go on, or its exit code: 0
// after --help or --version, kExitUsage after a usage error, which is reported as one line.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "%s: %s (see --help)\n", app.get_name().c_str(), e.what());
    return kExitUsage;
  }
}

}  // namespace orvalis::cli
