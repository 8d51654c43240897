// What Linux users install, made by scripts/package-linux from this build: the operators' Debian
// package, installed into and removed from a root of the test's own by dpkg itself, its tools
// run from where it put them; and the players' bundle of a bound launcher.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string FirstError(const CommandResult& result) {
  return result.err.empty() ? "" : result.err.back();
}

// Every file below `root`, relative to it.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (!item.is_directory()) files.push_back(fs::relative(item.path(), root).string());
  return files;
}

class PackageLinuxTest : public GameFolderTest {};

TEST_F(PackageLinuxTest, TheServerToolsPackageInstallsRunsAndRemovesCleanly) {
  fs::create_directories(Local("out"));
  const CommandResult made =
      RunCommand(ShellQuoted(PACKAGE_LINUX) + " tools --build " + ShellQuoted(BUILD_DIR) +
                 " --out " + ShellQuoted(Local("out")));
  ASSERT_EQ(made.code, 0) << FirstError(made);
  ASSERT_EQ(FilesBelow(Local("out")).size(), 1u) << "the staging is left behind";
  const std::string package = Local("out/" + FilesBelow(Local("out"))[0]);
  EXPECT_NE(package.find("orvalis-server-tools_" ORVALIS_VERSION "_"), std::string::npos)
      << package;

  // What apt reads before it installs: the libraries it needs, as Debian names them.
  const CommandResult depends = RunCommand("dpkg-deb -f " + ShellQuoted(package) + " Depends");
  ASSERT_EQ(depends.code, 0);
  ASSERT_EQ(depends.out.size(), 1u);
  for (const char* library : {"libc6", "libcurl4", "libbz2-1.0", "libpugixml1v5", "libssl3"}) {
    EXPECT_NE(depends.out[0].find(library), std::string::npos) << library;
  }

  // dpkg itself installs it into a root of the test's own (the dependencies are this machine's).
  const std::string root = Local("root");
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  WriteFile(root + "/var/lib/dpkg/status", "");
  const std::string dpkg = "dpkg --root=" + ShellQuoted(root) + " --force-depends --log=/dev/null ";
  const CommandResult installed = RunCommand(dpkg + "-i " + ShellQuoted(package));
  ASSERT_EQ(installed.code, 0) << FirstError(installed);

  for (const char* tool : {"orvalis-publish", "packsmith", "orvalis-update"}) {
    SCOPED_TRACE(tool);
    const CommandResult version = RunCommand(ShellQuoted(root + "/usr/bin/" + tool) + " --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::vector<std::string>{std::string(tool) + " " ORVALIS_VERSION});
    // Its manual page, made from its own --help.
    const CommandResult page =
        RunCommand("gzip -dc " + ShellQuoted(root + "/usr/share/man/man1/" + tool + ".1.gz"));
    EXPECT_EQ(page.code, 0) << FirstError(page);
    EXPECT_TRUE(HasLine(page.out, "\"" + std::string(tool) + " " ORVALIS_VERSION "\""));
    EXPECT_TRUE(HasLine(page.out, "\\-\\-help"));
  }
  // The installed publisher publishes a game; the download.php it writes is the one installed
  // beside the nginx example.
  WriteFile(Local("game/system/L2.exe"), "the client");
  const CommandResult published =
      RunCommand(ShellQuoted(root + "/usr/bin/orvalis-publish") + " " + ShellQuoted(Local("game")) +
                 " " + ShellQuoted(Local("web")));
  ASSERT_EQ(published.code, 0) << FirstError(published);
  EXPECT_TRUE(Exists(Local("web/files.xml")));
  const std::string shared = root + "/usr/share/orvalis-server-tools/";
  EXPECT_EQ(ReadFile(Local("web/download.php")), ReadFile(shared + "download.php"));
  EXPECT_TRUE(Exists(shared + "nginx.conf.example"));
  EXPECT_TRUE(Exists(shared + "trafficserver/records.config"));

  const CommandResult removed = RunCommand(dpkg + "--purge orvalis-server-tools");
  ASSERT_EQ(removed.code, 0) << FirstError(removed);
  // Nothing of it is left: dpkg removed the folders it made, too.
  EXPECT_FALSE(Exists(root + "/usr"));
}

TEST_F(PackageLinuxTest, APlayersBundleHoldsTheBoundLauncherAndWhatToDoWithIt) {
  const std::string launcher = Local("orvalis-launcher");
  fs::copy_file(ORVALIS_LAUNCHER, launcher);
  fs::create_directories(Local("out"));
  const CommandResult unbound =
      RunCommand(ShellQuoted(PACKAGE_LINUX) + " player " + ShellQuoted(launcher) +
                 " --name 'Орвалис' --out " + ShellQuoted(Local("out")));
  EXPECT_EQ(unbound.code, 1);
  EXPECT_NE(FirstError(unbound).find("is bound to no server"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(Local("out")));

  ASSERT_EQ(RunCommand(ShellQuoted(PACKSMITH) + " settings " + ShellQuoted(launcher) +
                       " --update http://127.0.0.1:1/ --shortcut Orvalis")
                .code,
            0);
  const CommandResult made =
      RunCommand(ShellQuoted(PACKAGE_LINUX) + " player " + ShellQuoted(launcher) +
                 " --name 'Орвалис' --out " + ShellQuoted(Local("out")));
  ASSERT_EQ(made.code, 0) << FirstError(made);
  fs::create_directories(Local("player"));
  ASSERT_EQ(RunCommand("tar -C " + ShellQuoted(Local("player")) + " -xzf " +
                       ShellQuoted(Local("out/Орвалис-linux.tar.gz")))
                .code,
            0);
  std::vector<std::string> files = FilesBelow(Local("player"));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Орвалис/README.txt", "Орвалис/orvalis-launcher"}));
  const std::string unpacked = Local("player/Орвалис/orvalis-launcher");
  EXPECT_EQ(ReadFile(unpacked), ReadFile(launcher));
  struct stat status {};
  ASSERT_EQ(::stat(unpacked.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  const std::string readme = ReadFile(Local("player/Орвалис/README.txt"));
  EXPECT_NE(readme.find("Start orvalis-launcher"), std::string::npos) << readme;
  EXPECT_NE(readme.find("\"Orvalis\" on your desktop"), std::string::npos) << readme;
  EXPECT_EQ(RunCommand(ShellQuoted(unpacked) + " --version").code, 0);

  // What is no bundle for a Linux player is refused.
  for (const auto& [arguments, message] : std::vector<std::pair<std::string, std::string>>{
           {ShellQuoted(launcher) + " --name 'Orvalis/Beta'", "cannot be a folder's name"},
           {ShellQuoted(Local("player/Орвалис/README.txt")) + " --name Orvalis",
            "not a Linux program"},
       }) {
    SCOPED_TRACE(arguments);
    const CommandResult refused = RunCommand(ShellQuoted(PACKAGE_LINUX) + " player " + arguments);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(FirstError(refused).find(message), std::string::npos) << FirstError(refused);
  }
}

// The launcher players download carries no debug information, and its resources survived the
// stripping: packsmith still reads it.
TEST_F(PackageLinuxTest, TheShippedLauncherCarriesNoDebugInformation) {
  const CommandResult sections = RunCommand("readelf -S --wide " + ShellQuoted(ORVALIS_LAUNCHER));
  ASSERT_EQ(sections.code, 0);
  EXPECT_FALSE(HasLine(sections.out, ".debug_"));
  EXPECT_FALSE(HasLine(sections.out, ".symtab"));
  EXPECT_TRUE(HasLine(sections.out, ".gnu_debuglink"));
  const CommandResult shown =
      RunCommand(ShellQuoted(PACKSMITH) + " show " + ShellQuoted(ORVALIS_LAUNCHER));
  EXPECT_EQ(shown.code, 0) << FirstError(shown);
}

}  // namespace
}  // namespace orvalis::test
