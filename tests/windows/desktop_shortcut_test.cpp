// The desktop shortcut on Windows: a shell link made through IShellLinkW, read back the same
// way. (The Linux build's desktop entry is tested with the launcher's start-up.)

#include "platform/desktop_shortcut.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "fixtures.h"
#include "platform/files.h"
#include "shell_link_reader.h"
// After windows.h.
#include <objbase.h>

namespace orvalis::platform {
namespace {

// What the link file at `path` says, as the shell reads it.
test::LinkFacts ReadLink(const std::string& path) {
  const std::optional<test::LinkFacts> facts = test::ReadShellLink(path);
  EXPECT_TRUE(facts) << path;
  return facts.value_or(test::LinkFacts{});
}

class DesktopShortcutTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ForceDirectories(Local("Desktop"));
  }
  void TearDown() override {
    ::CoUninitialize();
    GameFolderTest::TearDown();
  }
};

TEST_F(DesktopShortcutTest, ALinkToTheLauncherIsMadeOrReplacedOnTheDesktop) {
  const std::string launcher = Local("Игра/orvalis-launcher.exe");
  test::WriteFile(launcher, "MZ");
  MakeDesktopShortcut({launcher, "Орвалис", Local("Игра"), "Play Orvalis", std::nullopt},
                      Local("Desktop"), "");
  test::LinkFacts facts = ReadLink(Local("Desktop/Орвалис.lnk"));
  EXPECT_EQ(facts.target, launcher);
  EXPECT_EQ(facts.workingFolder, Local("Игра"));
  EXPECT_EQ(facts.description, "Play Orvalis");
  EXPECT_EQ(facts.iconFile, launcher);
  EXPECT_EQ(facts.iconIndex, 0);

  // Made again at every start, replacing the one of that name.
  const std::string other = Local("other.exe");
  test::WriteFile(other, "MZ");
  MakeDesktopShortcut({other, "Орвалис", Local(""), "Play Orvalis", std::nullopt}, Local("Desktop"),
                      "");
  EXPECT_EQ(ReadLink(Local("Desktop/Орвалис.lnk")).target, other);

  // No name, or one that is no plain file name, makes nothing.
  for (const char* name : {"", ".", "..", "..\\escape", "../escape", "C:escape", "a|b"}) {
    MakeDesktopShortcut({other, name, Local(""), "d", std::nullopt}, Local("Desktop"), "");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(Local("Desktop"))),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_FALSE(test::Exists(Local("escape.lnk")));
}

TEST(DesktopFolder, IsTheUsersDesktopDirectory) {
  const std::string folder = DesktopFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(DirectoryExists(folder)) << folder;
  EXPECT_EQ(UserDataFolder(), "");
}

}  // namespace
}  // namespace orvalis::platform
