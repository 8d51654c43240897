// What Windows users install, made on this machine by scripts/package-windows: the player's
// setup program, made with NSIS around a launcher bound by packsmith, and the operators' tools.
// What the script refuses and how it signs are tested here on Linux; the setup program and the
// tools run under Wine (ORVALIS_WINDOWS_BUILD names the Windows
// build, scripts/build-windows --test) in a Wine prefix and a home folder of the test's own, so
// that its shortcuts and registry keys touch nothing of the machine's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "desktop.h"
#include "fixtures.h"
#include "platform/executable_format.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

const char* const kWindowsBuild = std::getenv("ORVALIS_WINDOWS_BUILD");
bool UnderWine() { return kWindowsBuild != nullptr && *kWindowsBuild != '\0'; }

// How a Windows program is told of the local `path`: Wine shows the root as drive Z:.
std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// scripts/package-windows setup with `arguments` (already quoted for the shell).
CommandResult PackageSetup(const std::string& arguments) {
  return RunCommand("PACKSMITH=" + ShellQuoted(PACKSMITH) + " " + ShellQuoted(PACKAGE_WINDOWS) +
                    " setup " + arguments);
}

// A Windows program as far as packsmith and the script can tell: a PE header and the build's
// image pack. Enough to package; it is never run.
void WriteStandInLauncher(const std::string& path) {
  WriteFile(path, "MZ" + std::string(510, '\0'));
  ASSERT_EQ(RunCommand(ShellQuoted(PACKSMITH) + " resource " + ShellQuoted(path) + " --id 1 " +
                       ShellQuoted(SKIN_PACK))
                .code,
            0);
}

void Bind(const std::string& launcher, const std::string& options) {
  const CommandResult bound =
      RunCommand(ShellQuoted(PACKSMITH) + " settings " + ShellQuoted(launcher) + " " + options);
  ASSERT_EQ(bound.code, 0) << (bound.err.empty() ? "" : bound.err[0]);
}

class SetupScriptTest : public GameFolderTest {};

TEST_F(SetupScriptTest, RefusesWhatCannotBecomeASetupProgramAndWritesNothing) {
  const std::string bound = Local("bound/orvalis-launcher.exe");
  WriteStandInLauncher(bound);
  Bind(bound, "--update http://127.0.0.1:1/");
  const std::string unbound = Local("unbound/orvalis-launcher.exe");
  WriteStandInLauncher(unbound);
  fs::create_directories(Local("out"));
  const std::string out = " --out " + ShellQuoted(Local("out"));
  struct Case {
    std::string arguments;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {ShellQuoted(unbound) + " --name Orvalis", 1, "is bound to no server"},
      {ShellQuoted(PACKSMITH) + " --name Orvalis", 1, "is not a Windows program"},
      {ShellQuoted(Local("missing.exe")) + " --name Orvalis", 1, "no such file"},
      {ShellQuoted(bound), 1, "the game's name is empty"},
      {ShellQuoted(bound) + " --name 'Orvalis/Beta'", 1, "cannot be a folder's name"},
      {ShellQuoted(bound) + " --name 'Orvalis: Beta'", 1, "cannot be a folder's name"},
      {ShellQuoted(bound) + " --name 'Orvalis.'", 1, "cannot be a folder's name"},
      {ShellQuoted(bound) + " --name Orvalis --version 1.x", 1, "is not one to four numbers"},
      {ShellQuoted(bound) + " --name Orvalis --icon " + ShellQuoted(Local("none.png")), 1,
       "no such file"},
      {ShellQuoted(bound) + " --name Orvalis --sign-cert " + ShellQuoted(bound), 1, "go together"},
      {ShellQuoted(bound) + " --name Orvalis --colour red", 2, "no such option: --colour"},
      {ShellQuoted(bound) + " --name", 2, "--name needs a value"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.arguments);
    const CommandResult result = PackageSetup(row.arguments + out);
    EXPECT_EQ(result.code, row.code);
    ASSERT_FALSE(result.err.empty());
    EXPECT_NE(result.err.back().find(row.message), std::string::npos) << result.err.back();
    EXPECT_TRUE(fs::is_empty(Local("out")));
  }
}

TEST_F(SetupScriptTest, MakesAnX8664SetupProgramSignedWithTheOperatorsCertificate) {
  const std::string launcher = Local("orvalis-launcher.exe");
  WriteStandInLauncher(launcher);
  Bind(launcher, "--update http://127.0.0.1:1/");
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Orvalis Test "
                       "Publisher' -keyout key.pem -out cert.pem")
                .code,
            0);
  for (const bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed" : "not signed");
    const std::string out = Local(sign ? "signed" : "plain");
    fs::create_directories(out);
    const CommandResult made =
        PackageSetup(ShellQuoted(launcher) + " --name 'Орвалис Тест' --out " + ShellQuoted(out) +
                     (sign ? " --sign-cert cert.pem --sign-key key.pem" : ""));
    ASSERT_EQ(made.code, 0) << (made.err.empty() ? "" : made.err.back());
    const std::string setup = out + "/Орвалис Тест-Setup.exe";
    EXPECT_EQ(platform::ExecutableSystemOfFile(setup), "windows-x86_64");
    const CommandResult verified =
        RunCommand("osslsigncode verify -CAfile cert.pem -in " + ShellQuoted(setup));
    EXPECT_EQ(verified.code == 0, sign);
    if (sign) {
      bool named = false;
      for (const std::string& line : verified.out)
        named = named || line.find("Orvalis Test Publisher") != std::string::npos;
      EXPECT_TRUE(named);
    }
  }
}

// Under Wine: a prefix and a home folder of the test program's own, made once for all its
// tests on the test's display, and their wineserver, ended with them.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!UnderWine()) return;
    home_ = NewTemporaryFolder("orvalis-setup-home");
    // The prefix's desktop is the home folder's Desktop, as Wine links a user's folders.
    fs::create_directories(home_ + "/Desktop");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("WINEPREFIX", (home_ + "/wine").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    // Names are passed to Wine's programs in UTF-8; no menu entries on this machine's desktop.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d", 1);
    ASSERT_EQ(RunShell(Wine() + " wineboot --init >/dev/null 2>&1 </dev/null"), 0);
  }
  void TearDown() override {
    if (!UnderWine()) return;
    RunShell("/usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  static std::string Wine() {
    const char* wine = std::getenv("ORVALIS_WINE");
    return wine != nullptr ? wine : "wine";
  }

 private:
  std::string home_;
};
[[maybe_unused]] ::testing::Environment* const kWinePrefix =
    ::testing::AddGlobalTestEnvironment(new WinePrefix);

constexpr char kGame[] = "Орвалис Тест";
constexpr char kLauncherName[] = "orvalis-launcher.exe";

class UnderWineTest : public GameFolderTest {
 protected:
  void SetUp() override {
    if (!UnderWine()) {
      GTEST_SKIP() << "the setup program and the tools are Windows programs: "
                      "scripts/build-windows --test runs these tests under Wine";
    }
    GameFolderTest::SetUp();
    fs::create_directories(Local("dist"));
  }

  // The Windows build's launcher bound to the loopback server, made into the setup program.
  std::string MakeSetup(const std::string& bindOptions = "") {
    const std::string launcher = Local(std::string("dist/") + kLauncherName);
    fs::copy_file(std::string(kWindowsBuild) + "/apps/" + kLauncherName, launcher,
                  fs::copy_options::overwrite_existing);
    Bind(launcher, "--update " + server_.Address() + " " + bindOptions);
    const CommandResult made =
        PackageSetup(ShellQuoted(launcher) + " --name " + ShellQuoted(kGame) +
                     " --publisher 'Orvalis Team' --out " + ShellQuoted(Local("dist")));
    EXPECT_EQ(made.code, 0) << (made.err.empty() ? "" : made.err.back());
    return Local(std::string("dist/") + kGame + "-Setup.exe");
  }

  // Runs a Windows program under Wine with `options` as its command line. NSIS takes the
  // folder after /D= unquoted, to the end of the line: each word goes as an argument of its own,
  // which Wine joins with single spaces.
  static CommandResult RunWindows(const std::string& program, const std::string& options) {
    std::string command = WinePrefix::Wine() + " " + ShellQuoted(WindowsPath(program));
    std::string word;
    for (const char c : options + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        command += " " + ShellQuoted(word);
        word.clear();
      }
    }
    return RunCommand(command);
  }

  // What installation_facts says: its lines, or nothing when it says the thing is not there.
  static std::optional<std::vector<std::string>> Facts(const std::string& question,
                                                       const std::string& subject) {
    const CommandResult facts = RunCommand(
        WinePrefix::Wine() + " " +
        ShellQuoted(WindowsPath(std::string(kWindowsBuild) + "/tests/installation_facts.exe")) +
        " " + question + " " + ShellQuoted(subject));
    if (facts.code != 0) return std::nullopt;
    return facts.out;
  }
  static std::map<std::string, std::string> UninstallKey() {
    std::map<std::string, std::string> values;
    for (const std::string& line :
         Facts("uninstall-key", kGame).value_or(std::vector<std::string>{})) {
      const size_t equals = line.find('=');
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }
  static std::string KnownFolder(const std::string& which) {
    const auto folder = Facts("folder", which);
    return folder && !folder->empty() ? folder->front() : "";
  }
  static std::string StartMenuLink() { return KnownFolder("programs") + "\\" + kGame + ".lnk"; }
  static std::string DesktopLink() { return KnownFolder("desktop") + "\\" + kGame + ".lnk"; }

  // Expects the link at `link` to start the launcher installed in `folder`, in that folder, with
  // the installed icon.
  static void ExpectLinkToLauncher(const std::string& link, const std::string& folder) {
    SCOPED_TRACE(link);
    const auto facts = Facts("link", link);
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->size(), 4u);
    EXPECT_EQ((*facts)[0], WindowsPath(folder + "/" + kLauncherName));
    EXPECT_EQ((*facts)[1], WindowsPath(folder));
    EXPECT_EQ((*facts)[2], WindowsPath(folder + "/orvalis-launcher.ico"));
    EXPECT_EQ((*facts)[3], "0");
  }

  // Runs the installation's uninstaller silently. It goes on from a copy of itself in the
  // temporary folder, so the test waits for its work: the key gone.
  void Uninstall(const std::string& folder, const std::string& options) {
    ASSERT_EQ(RunWindows(folder + "/uninstall.exe", "/S " + options).code, 0);
    ASSERT_TRUE(WaitUntil([] { return UninstallKey().empty(); }, 60));
    ASSERT_TRUE(WaitUntil([&] { return !Exists(folder + "/uninstall.exe"); }, 30));
  }

  TestServer server_;
};

TEST_F(UnderWineTest, ASilentSetupInstallsStartsTheLauncherAndUpgradesInPlace) {
  Publish(server_, {{"system\\L2.exe", "the client", 2.0}, {"system\\texts.dat", "texts", 2.0}});
  const std::string setup = MakeSetup();
  const std::string folder = Local("Мои игры/" + std::string(kGame));

  ASSERT_EQ(RunWindows(setup, "/S /D=" + WindowsPath(folder)).code, 0);
  // The launcher it started fetches the game into its folder.
  const auto fetched = [&] {
    return Exists(folder + "/system/L2.exe") &&
           ReadFile(folder + "/system/L2.exe") == "the client" &&
           Exists(folder + "/system/texts.dat");
  };
  EXPECT_TRUE(WaitUntil(fetched, 60)) << "the launcher did not fetch the game";
  EXPECT_TRUE(WaitUntil([] { return !ShownWindows("Orvalis").empty(); }, 30));
  EXPECT_EQ(ReadFile(folder + "/" + kLauncherName),
            ReadFile(Local(std::string("dist/") + kLauncherName)));
  ExpectLinkToLauncher(StartMenuLink(), folder);
  ExpectLinkToLauncher(DesktopLink(), folder);
  std::map<std::string, std::string> key = UninstallKey();
  EXPECT_EQ(key["DisplayName"], kGame);
  EXPECT_EQ(key["DisplayVersion"], ORVALIS_VERSION);
  EXPECT_EQ(key["Publisher"], "Orvalis Team");
  EXPECT_EQ(key["DisplayIcon"], WindowsPath(folder + "/orvalis-launcher.ico"));
  EXPECT_EQ(key["InstallLocation"], WindowsPath(folder));
  EXPECT_EQ(key["UninstallString"], "\"" + WindowsPath(folder + "/uninstall.exe") + "\"");
  EXPECT_EQ(key["QuietUninstallString"], "\"" + WindowsPath(folder + "/uninstall.exe") + "\" /S");
  EXPECT_GT(std::atoi(key["EstimatedSize"].c_str()), 0);
  // taskkill without /F asks the launcher's windows to close.
  EXPECT_EQ(RunCommand(WinePrefix::Wine() + " taskkill /IM " + kLauncherName).code, 0);
  ASSERT_TRUE(WaitUntil([] { return ShownWindows("Orvalis").empty(); }, 30));

  // A second setup, of a launcher bound anew, finds the installation and upgrades it in place:
  // the game stays.
  const std::string upgrade = MakeSetup("--news " + server_.Address() + "news.html");
  ASSERT_EQ(RunWindows(upgrade, "/S /NOSTART").code, 0);
  EXPECT_EQ(ReadFile(folder + "/" + kLauncherName),
            ReadFile(Local(std::string("dist/") + kLauncherName)));
  EXPECT_EQ(ReadFile(folder + "/system/L2.exe"), "the client");
  EXPECT_EQ(UninstallKey()["InstallLocation"], WindowsPath(folder));

  // Uninstalled silently: the launcher, its icon, the shortcuts and the key go; the game stays,
  // and so does its folder, which still holds it.
  Uninstall(folder, "");
  for (const char* gone : {kLauncherName, "orvalis-launcher.ico"}) {
    EXPECT_FALSE(Exists(folder + "/" + gone)) << gone;
  }
  EXPECT_FALSE(Facts("link", StartMenuLink()));
  EXPECT_FALSE(Facts("link", DesktopLink()));
  EXPECT_EQ(ReadFile(folder + "/system/L2.exe"), "the client");
  EXPECT_EQ(ReadFile(folder + "/system/texts.dat"), "texts");
}

// Removing the game too takes the whole folder only when a setup made it; a folder that held
// the player's own files keeps them, and the game's too.
TEST_F(UnderWineTest, RemovingTheGameRemovesOnlyAFolderTheSetupMade) {
  const std::string setup = MakeSetup();
  for (const bool heldFiles : {false, true}) {
    SCOPED_TRACE(heldFiles ? "a folder with the player's files" : "a new folder");
    const std::string folder = Local(heldFiles ? "My Games" : "Games/Orvalis");
    if (heldFiles) WriteFile(folder + "/notes/mine.txt", "the player's own");
    ASSERT_EQ(RunWindows(setup, "/S /NOSTART /NODESKTOP /D=" + WindowsPath(folder)).code, 0);
    EXPECT_TRUE(Facts("link", StartMenuLink()));
    EXPECT_FALSE(Facts("link", DesktopLink()));
    EXPECT_EQ(UninstallKey()["MadeFolder"], heldFiles ? "0" : "1");
    // What the launcher would have fetched.
    WriteFile(folder + "/system/L2.exe", "the client");

    Uninstall(folder, "/REMOVEGAME");
    EXPECT_FALSE(Exists(folder + "/" + kLauncherName));
    EXPECT_FALSE(Facts("link", StartMenuLink()));
    EXPECT_EQ(Exists(folder), heldFiles);
    if (heldFiles) {
      EXPECT_EQ(ReadFile(folder + "/notes/mine.txt"), "the player's own");
      EXPECT_TRUE(Exists(folder + "/system/L2.exe"));
    }
  }
}

// The launcher in the setup program carries no debug information; its resources survived the
// stripping (the setup tests above run it).
TEST_F(UnderWineTest, TheShippedLauncherCarriesNoDebugInformation) {
  const CommandResult sections =
      RunCommand("x86_64-w64-mingw32-objdump -h " +
                 ShellQuoted(std::string(kWindowsBuild) + "/apps/" + kLauncherName));
  ASSERT_EQ(sections.code, 0);
  bool debugLink = false;
  for (const std::string& line : sections.out) {
    EXPECT_EQ(line.find(".debug_"), std::string::npos) << line;
    debugLink = debugLink || line.find(".gnu_debuglink") != std::string::npos;
  }
  EXPECT_TRUE(debugLink);
}

// The operators' zip: the tools without debug information, each of which runs, and the server's
// pieces.
TEST_F(UnderWineTest, TheOperatorsToolsZipHoldsProgramsThatRun) {
  const CommandResult made =
      RunCommand(ShellQuoted(PACKAGE_WINDOWS) + " tools --build " + ShellQuoted(kWindowsBuild) +
                 " --out " + ShellQuoted(Local("dist")));
  ASSERT_EQ(made.code, 0) << (made.err.empty() ? "" : made.err.back());
  const std::string folder = "orvalis-tools-windows-" ORVALIS_VERSION;
  ASSERT_EQ(
      RunCommand("cd " + ShellQuoted(Local("dist")) + " && cmake -E tar xf " + folder + ".zip")
          .code,
      0);
  std::vector<std::string> files;
  for (const auto& item : fs::directory_iterator(Local("dist/" + folder)))
    files.push_back(item.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"download.php", "nginx.conf.example", "orvalis-publish.exe",
                                      "orvalis-update.exe", "packsmith.exe"}));
  for (const char* tool : {"orvalis-publish", "packsmith", "orvalis-update"}) {
    SCOPED_TRACE(tool);
    const std::string program = Local("dist/" + folder + "/" + tool + ".exe");
    const CommandResult version = RunWindows(program, "--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::vector<std::string>{std::string(tool) + " " ORVALIS_VERSION});
    const CommandResult sections =
        RunCommand("x86_64-w64-mingw32-objdump -h " + ShellQuoted(program));
    ASSERT_EQ(sections.code, 0);
    for (const std::string& line : sections.out)
      EXPECT_EQ(line.find(".debug_"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orvalis::test
