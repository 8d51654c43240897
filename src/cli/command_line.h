#pragma once
// The command-line handling that every Orvalis program shares.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace orvalis::cli {

inline constexpr int kExitUsage = 2;

namespace detail {

inline CLI::App* FindCommand(CLI::App& app, const std::string& name) {
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->check_name(name)) return sub;
  }
  return nullptr;
}

// The first argument that names no option of the (sub)command it stands in, or "".
inline std::string UnknownOption(CLI::App& app, int argc, char** argv) {
  CLI::App* current = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') {
      if (CLI::App* sub = FindCommand(*current, argument)) current = sub;
      continue;
    }
    const std::string name = argument.substr(0, argument.find('='));
    // A cluster of short flags (-ab) is named by its first.
    const std::string first = name[1] == '-' ? name : name.substr(0, 2);
    if (current->get_option_no_throw(first) == nullptr) return name;
  }
  return "";
}

// The first bare word where `app` expects a command, when it names none, or "".
inline std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  if (app.get_subcommands({}).empty() || argc < 2 || argv[1][0] == '-') return "";
  return FindCommand(app, argv[1]) == nullptr ? argv[1] : "";
}

inline std::string CommandNames(CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

}  // namespace detail

// An option naming a file that must exist (CLI11's own check reads names in the ANSI code page
// on Windows).
inline const CLI::Validator kExistingFile(
    [](std::string& path) {
      return platform::FileExists(path) ? std::string() : "File does not exist: " + path;
    },
    "FILE");

// Parses the command line after adding --version ("<name> <version>"). Returns nothing when the
// program should go on, or its exit code: 0 after --help or --version, kExitUsage after a usage
// error, which is reported as one line on standard error; an unknown command or option is named.
// The arguments are read as UTF-8 on every system.
inline std::optional<int> ParseCommandLine(CLI::App& app, int systemArgc, char** systemArgv) {
  std::vector<std::string> arguments = platform::ProgramArguments(systemArgc, systemArgv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** const argv = pointers.data();
  app.set_version_flag("--version", app.get_name() + " " + ORVALIS_VERSION);
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    const char* name = app.get_name().c_str();
    if (const std::string command = detail::UnknownCommand(app, argc, argv); !command.empty()) {
      std::fprintf(stderr, "%s: unknown command %s; the commands are %s (see --help)\n", name,
                   command.c_str(), detail::CommandNames(app).c_str());
    } else if (const std::string option = detail::UnknownOption(app, argc, argv); !option.empty()) {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", name, option.c_str());
    } else {
      std::fprintf(stderr, "%s: %s (see --help)\n", name, e.what());
    }
    return kExitUsage;
  }
}

}  // namespace orvalis::cli
