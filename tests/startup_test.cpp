/*
 * Checks what the launcher does at start-up: it reads its settings resource and the stamp file,
 * loads and saves the player's choices, and writes its desktop entry with a menu copy and an icon.
 * Each test works inside the fixture's folder, so names such as system/data.dat resolve there. Two
 * tests first put a resource into a program file, then read it back as the archive they pass on.
 * LoadStartupValues leaves its results in the global AppSettings, and the XDG test changes the
 * process environment, so both reach beyond the fixture.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "platform/desktop_shortcut.h"
#include "platform/linux/desktop_entry.h"
#include "platform/text.h"

namespace orvalis::shell {
namespace {

namespace fs = std::filesystem;
using platform::ResourceArchive;
using platform::ResourceType;
using test::ReadFile;
using test::WriteFile;

class StartupTest : public test::GameFolderTest {
 protected:
  // folder_ has no slash at its end; the loading and saving functions get theirs with one.
  std::string Folder() const { return folder_ + "/"; }
};

TEST_F(StartupTest, StartUpValuesComeFromTheResourceAndTheStampFile) {
  // The literal is split because a hex escape takes every hex digit after it, and the E of ELF is
  // one.
  WriteFile(Local("prog"), std::string("\x7f"
                                       "ELF",
                                       4));
  std::string raw = EncodeSettingsStrings(u"n", u"u/", u"Play", u"0", u"1");
  // Scramble works on the string in place, so the resource holds scrambled bytes and the values
  // below come out right only if loading undoes it.
  Scramble(raw);
  platform::PutResource(Local("prog"), {ResourceType::RawData, kSettingsResourceId, "", raw});
  const ResourceArchive archive = ResourceArchive::Read(Local("prog"));

  struct Case {
    std::string file;  // empty: no data.dat
    // The first 8 bytes of the file as a little-endian number. A shorter file fills the low bytes:
    // 01 02 03 gives 0x030201. A longer one is cut: the twelve 0x55 bytes leave no trace.
    uint64_t bits;
  } cases[] = {
      {"", 0},
      {std::string("\x01\x02\x03", 3), 0x030201},
      {std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8) + std::string(12, '\x55'),
       0x3ff0000000000000},
  };
  for (const auto& c : cases) {
    fs::remove_all(Local("system"));
    if (!c.file.empty()) WriteFile(Local("system/data.dat"), c.file);
    // A missing stamp file is no failure: the load still returns true and the stamp is 0.
    EXPECT_TRUE(LoadStartupValues(archive, Folder()));
    uint64_t bits = 0;
    // Copying the bytes compares the stamp bit for bit, with no numeric conversion on the way.
    std::memcpy(&bits, &AppSettings.updateStamp, 8);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(AppSettings.shortcutName, u"Play");
    EXPECT_EQ(AppSettings.gamePath, u"system\\L2.exe");
  }
  test::RecordingPresenter boxes;
  // Reading the absent program is part of the checked expression, so a throw from either call
  // satisfies it.
  EXPECT_THROW(LoadStartupValues(ResourceArchive::Read(Local("none")), Folder()),
               std::runtime_error);
}

TEST_F(StartupTest, ChoicesFileCases) {
  struct Case {
    const char* name;
    // The UTF-16 case states its length, 14, because it contains zero bytes: 2 for the mark, 6 for
    // a, CR and LF, and 6 for 100. Its pieces are split so that \0 does not join the digit after
    // it into one octal escape.
    std::string content;  // "-" for no file
    std::u16string gamePath;
    int base;
  } cases[] = {
      {"two lines", "system\\L2.exe\r\n100\r\n", u"system\\L2.exe", 100},
      {"no final break", "game\\x.exe\r\n100", u"game\\x.exe", 100},
      {"LF", "a.exe\n100\n", u"a.exe", 100},
      {"CR", "a.exe\r100\r", u"a.exe", 100},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFигра\\x.exe\r\n100\r\n", u"игра\\x.exe", 100},
      {"UTF-16 byte-order mark",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0"
                   "1\0"
                   "0\0"
                   "0\0",
                   14),
       u"a", 100},
      {"line 1 kept as written", "  spaced.exe \r\n100\r\n", u"  spaced.exe ", 100},
      {"three lines", "a.exe\r\n100\r\nmore\r\n", u"system\\L2.exe", 7},
      {"one line", "a.exe\r\n", u"system\\L2.exe", 7},
      {"not a number", "other.exe\r\nabc\r\n", u"system\\L2.exe", 7},
      {"another base", "a.exe\r\n5\r\n", u"a.exe", 5},
      {"no file", "-", u"system\\L2.exe", 7},
  };
  for (const auto& c : cases) {
    fs::remove_all(Local("system"));
    if (std::string(c.content) != "-") WriteFile(Local("system/custom.dat"), c.content);
    // The file counts as a whole or not at all. When it is refused or missing, the base stays at
    // the 7 passed in, but the path becomes system\L2.exe and not "before".
    const Choices choices = LoadChoices(Folder(), Choices{u"before", 7});
    EXPECT_EQ(choices.gamePath, c.gamePath) << c.name;
    EXPECT_EQ(choices.languageBase, c.base) << c.name;
  }
  // SaveChoices does not make the folder itself, as the throw below shows.
  fs::create_directories(Local("system"));
  SaveChoices(Folder(), Choices{u"system\\L2.exe", 100});
  EXPECT_EQ(ReadFile(Local("system/custom.dat")), "system\\L2.exe\r\n100\r\n");
  fs::remove_all(Local("system"));
  EXPECT_THROW(SaveChoices(Folder(), Choices{}), std::runtime_error);
}

// The first call uses a path with quotes and a name outside ASCII; the later ones change one thing
// at a time and look at which entries remain.
TEST_F(StartupTest, TheDesktopEntryRunsTheLauncherFromItsFolder) {
  WriteFile(Local("prog"), std::string("\x7f"
                                       "ELF",
                                       4));
  platform::PutResource(Local("prog"), {ResourceType::Icon, 1, "", "icon bytes"});
  const ResourceArchive archive = ResourceArchive::Read(Local("prog"));
  CreateDesktopIcon(u"/games/My \"Orvalis\"/orvalis-launcher", u"Орвалис",
                    u"/games/My \"Orvalis\"/", u"Play Orvalis", archive, Local("Desktop"),
                    Local("data"));
  const std::string entry = ReadFile(Local("Desktop/Орвалис.desktop"));
  // The same entry in the desktop's menu.
  EXPECT_EQ(ReadFile(Local("data/applications/Орвалис.desktop")), entry);
  // In Exec a quote in the path is escaped twice: quoting the argument turns " into \", and the
  // escaping of the entry's value doubles that backslash. Path takes the quotes as they are.
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nName=Орвалис\nComment=Play Orvalis\n"
            "Exec=\"/games/My \\\\\"Orvalis\\\\\"/orvalis-launcher\"\n"
            "Path=/games/My \"Orvalis\"/\nIcon=" +
                Local("data/icons") +
                "/orvalis-launcher.png\n"
                "Terminal=false\n");
  // The icon is named after the program's file, not after the shortcut, so renaming the shortcut
  // does not affect it.
  EXPECT_EQ(ReadFile(Local("data/icons/orvalis-launcher.png")), "icon bytes");
  struct stat st {};
  ::stat(Local("Desktop/Орвалис.desktop").c_str(), &st);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // Made again at every start; no name, or a name that would leave the folder, makes nothing.
  CreateDesktopIcon(u"/x", u"Орвалис", u"/", u"Play Orvalis", archive, Local("Desktop"),
                    Local("data"));
  // The same name overwrites the entry: the long path from the first call is now /x.
  EXPECT_NE(ReadFile(Local("Desktop/Орвалис.desktop")).find("Exec=\"/x\""), std::string::npos);
  for (const char16_t* name : {u"", u"..", u"../escape"}) {
    CreateDesktopIcon(u"/x", name, u"/", u"d", archive, Local("Desktop"), Local("data"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Local("Desktop")), fs::directory_iterator()), 1);
  // This is where "../escape" would have landed, one level above Desktop.
  EXPECT_FALSE(fs::exists(Local("escape.desktop")));

  // A new shortcut name: the entry under the old one goes; another program's entries stay.
  WriteFile(Local("Desktop/Other.desktop"),
            "[Desktop Entry]\nType=Application\nName=Other\nExec=\"/y\"\nPath=/\n");
  // Carries the same Exec and Path lines as the launcher's own entry, so those lines alone must
  // not get a file removed.
  WriteFile(Local("Desktop/notes.txt"), "Exec=\"/x\"\nPath=/\n");
  WriteFile(Local("data/applications/Other.desktop"),
            "[Desktop Entry]\nType=Application\nName=Other\nExec=\"/y\"\nPath=/\n");
  // Other.desktop shares Path=/ with the old entry but runs /y, so the folder alone must not mark
  // an entry as the launcher's.
  CreateDesktopIcon(u"/x", u"Orvalis Online", u"/", u"Play Orvalis", archive, Local("Desktop"),
                    Local("data"));
  EXPECT_FALSE(fs::exists(Local("Desktop/Орвалис.desktop")));
  EXPECT_FALSE(fs::exists(Local("data/applications/Орвалис.desktop")));
  EXPECT_TRUE(fs::exists(Local("data/applications/Orvalis Online.desktop")));
  EXPECT_TRUE(fs::exists(Local("data/applications/Other.desktop")));
  EXPECT_TRUE(fs::exists(Local("Desktop/Orvalis Online.desktop")));
  EXPECT_TRUE(fs::exists(Local("Desktop/Other.desktop")));
  EXPECT_TRUE(fs::exists(Local("Desktop/notes.txt")));
}

TEST_F(StartupTest, ExecArgumentsAreQuotedAndEscaped) {
  EXPECT_EQ(platform::DesktopExecArgument("/a b/c"), "\"/a b/c\"");
  // $ and the backquote each get a backslash for the quoted argument, and that backslash is
  // doubled for the entry's value, so $ ends up as \\$.
  EXPECT_EQ(platform::DesktopExecArgument("/a$b`c"), "\"/a\\\\$b\\\\`c\"");
  // A percent sign starts a field code in Exec, so a literal one is doubled.
  EXPECT_EQ(platform::DesktopExecArgument("/100%"), "\"/100%%\"");
  // One backslash becomes two by quoting and four by the value's escaping.
  EXPECT_EQ(platform::DesktopExecArgument("/a\\b"), "\"/a\\\\\\\\b\"");
}

TEST_F(StartupTest, DesktopFolderFollowsTheUsersXdgSettings) {
  // Kept to put HOME back at the end. The checks between are EXPECT, which lets a failed one still
  // reach those lines.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", folder_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", Local("config").c_str(), 1);
  // With no user-dirs.dirs written yet, the folder falls back to Desktop under HOME.
  EXPECT_EQ(platform::DesktopFolder(), folder_ + "/Desktop");
  WriteFile(
      Local("config/user-dirs.dirs"),
      "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  // The comment and the documents line are passed over, and $HOME inside the value is expanded.
  EXPECT_EQ(platform::DesktopFolder(), folder_ + "/Рабочий стол");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvalis::shell
