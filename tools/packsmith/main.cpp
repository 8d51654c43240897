// packsmith: binds a finished Orvalis launcher to a game server and carries its resources.

#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include "cli/command_line.h"
#include "packsmith.h"
#include "platform/files.h"
#include "shell/links.h"

// Declares the whole command line first, then parses it once, then runs the one subcommand that
// was named. Options are tied to local variables by reference, so parsing fills those variables
// and the branches below only read them, apart from one default settled for settings. The work on
// executables and packs is done by packsmith functions; main turns their results into printed
// lines and their exceptions into exit code 1.
int main(int argc, char** argv) {
  using namespace orvalis;
  CLI::App app("Writes settings and resources into a finished Orvalis launcher.", "packsmith");
  // Exactly one subcommand must be given, which is why the subcommands below can share the
  // launcher variable and why one branch of the chain after parsing runs.
  app.require_subcommand(1);

  // CLI11 keeps references to these variables until parsing, so they must live as long as app
  // does.
  packsmith::SettingsValues values;
  std::string launcher;
  auto* settings = app.add_subcommand(
      "settings",
      "Bind LAUNCHER to a server: packsmith settings LAUNCHER --update URL [--news URL] "
      "[--shortcut NAME] [--skip-shortcut] [--no-start-flag]");
  settings->add_option("LAUNCHER", launcher, "The launcher executable")->required();
  settings->add_option("--update", values.updateUrl, "Update address, ending with \"/\"")
      ->required();
  settings->add_option("--news", values.newsUrl, "Address of the news page (default: none)");
  settings->add_option("--shortcut", values.shortcutName,
                       "Name of the desktop shortcut (default: none is made)");
  settings->add_flag("--skip-shortcut", values.skipShortcut, "Make no desktop shortcut");
  settings->add_flag("--no-start-flag", values.noStartFlag, "Clear the start-up job's flag");
  settings->add_option("--mirror", values.mirrors,
                       "An address that serves a copy of the update server's files, ending with "
                       "\"/\": files come from the mirrors in order, then from the update address "
                       "(repeatable; the list always comes from the update address)");

  std::map<std::string, std::string> links;
  auto* linksCommand = app.add_subcommand(
      "links",
      "Bind the link buttons' addresses: packsmith links LAUNCHER [--website URL] "
      "[--account URL] [--shop URL] [--discord URL] [--facebook URL] [--instagram URL]");
  linksCommand->add_option("LAUNCHER", launcher, "The launcher executable")->required();
  // The options come from the table the shell code shares, but the usage text above names them by
  // hand, so a new entry in the table needs a change there too.
  for (const shell::BindableLink& link : shell::kBindableLinks) {
    // The callback runs during parsing, after this loop has ended, so it holds its own copy of the
    // option's name. It runs only for an option that was given, so links has no entry for the
    // others.
    linksCommand->add_option_function<std::string>(
        std::string("--") + link.option,
        [&links, option = std::string(link.option)](const std::string& url) {
          links[option] = url;
        },
        std::string("Address that ") + link.looks + " (" + link.button + ") opens");
  }

  std::vector<std::string> keyFiles;
  auto* trust = app.add_subcommand(
      "trust",
      "Bind the publisher's public key (two while keys change): LAUNCHER then uses only lists "
      "signed with it");
  trust->add_option("LAUNCHER", launcher, "The launcher executable")->required();
  trust->add_option("PUBFILE", keyFiles, "The public key file (KEYFILE.pub of orvalis-publish)")
      ->required()
      ->expected(1, 2)
      ->check(cli::kExistingFile);

  bool listResources = false;
  auto* show = app.add_subcommand(
      "show", "Print LAUNCHER's settings, link addresses and trusted keys (and its resources)");
  show->add_option("LAUNCHER", launcher, "The launcher executable")->required();
  show->add_flag("--resources", listResources, "List every resource the launcher carries");

  std::string skinDir, out;
  auto* pack = app.add_subcommand("pack", "Build a sealed image pack from SKIN_DIR/<id>.png");
  pack->add_option("SKIN_DIR", skinDir, "Folder of <id>.png images")->required();
  pack->add_option("OUT", out, "The pack file to write")->required();

  std::string layoutDir;
  auto* layout = app.add_subcommand(
      "layout", "Put the layout's pictures LAYOUT_DIR/<control>.<picture>.png into PROGRAM");
  layout->add_option("PROGRAM", launcher, "The executable")->required();
  layout->add_option("LAYOUT_DIR", layoutDir, "Folder of <control>.<picture>.png images")
      ->required();

  // Zero is also an identifier a user can type, so the value alone can't tell whether --id was
  // given; idOption is kept for that.
  int id = 0;
  std::string name, type = "raw", file;
  auto* resource = app.add_subcommand("resource", "Put FILE into PROGRAM as a resource");
  resource->add_option("PROGRAM", launcher, "The executable")->required();
  auto* idOption = resource->add_option("--id", id, "Integer identifier");
  resource->add_option("--name", name, "Name (compared without regard to case)")
      ->excludes(idOption);
  resource->add_option("--type", type, "raw, strings or icon (default raw)")
      ->check(CLI::IsMember({"raw", "strings", "icon"}));
  resource->add_option("FILE", file, "The bytes to carry")->required();

  // A value here means the run ends now with that exit code, before any subcommand has touched a
  // file.
  if (const auto exitCode = cli::ParseCommandLine(app, argc, argv)) return *exitCode;
  try {
    if (settings->parsed()) {
      // Without a name there is no shortcut to make, so the flag is set before writing and the
      // report below agrees with what was passed on. With only LAUNCHER and --update given, it
      // prints "shortcut: (none), not made on the desktop".
      if (values.shortcutName.empty()) values.skipShortcut = true;
      packsmith::WriteSettings(launcher, values);
      std::cout << launcher << ": settings written\n"
                << "  news: " << (values.newsUrl.empty() ? "(none)" : values.newsUrl) << "\n"
                << "  update: " << values.updateUrl << "\n"
                << "  shortcut: "
                << (values.shortcutName.empty() ? "(none)" : "\"" + values.shortcutName + "\"")
                << (values.skipShortcut ? ", not made on the desktop" : "") << "\n"
                << "  update on start: " << (values.noStartFlag ? "no" : "yes") << "\n";
      for (const std::string& mirror : values.mirrors) std::cout << "  mirror: " << mirror << "\n";
    } else if (linksCommand->parsed()) {
      packsmith::WriteLinks(launcher, links);
      std::cout << launcher << ": links written\n";
      // The addresses are read back from the launcher, so the lines show what it now carries, not
      // what was typed.
      std::cout << packsmith::LinkLines(platform::ResourceArchive::Read(launcher));
    } else if (trust->parsed()) {
      const std::vector<std::string> ids = packsmith::WriteTrustedKeys(launcher, keyFiles);
      std::cout << launcher << ": trusts";
      for (const std::string& id : ids) std::cout << " " << id;
      std::cout << "\n";
    } else if (show->parsed()) {
      std::cout << packsmith::Describe(launcher, listResources
                                                     ? packsmith::ResourceListing::Listed
                                                     : packsmith::ResourceListing::Hidden);
    } else if (pack->parsed()) {
      // The pack is built in full before the write begins, so a failure in BuildPack leaves an
      // existing OUT as it was.
      platform::WriteWholeFile(out, packsmith::BuildPack(skinDir));
    } else if (layout->parsed()) {
      packsmith::PutLayoutArt(launcher, layoutDir);
    } else if (resource->parsed()) {
      // The parser already refuses --id together with --name, so past this check exactly one of
      // them was given. "--id 0" passes because the count is 1, while an empty --name alone is
      // refused.
      if (name.empty() && idOption->count() == 0) throw std::runtime_error("give --id or --name");
      // The parser admits only raw, strings and icon, so the last case is reached by raw alone,
      // typed or by default.
      const auto kind = type == "strings" ? platform::ResourceType::StringTable
                        : type == "icon"  ? platform::ResourceType::Icon
                                          : platform::ResourceType::RawData;
      packsmith::PutFile(launcher, kind, id, name, file);
    }
  } catch (const std::exception& e) {
    // Errors go to stderr, apart from the reports on stdout, so a script can rely on the exit code
    // and still show the reason.
    std::fprintf(stderr, "packsmith: %s\n", e.what());
    return 1;
  }
  return 0;
}
