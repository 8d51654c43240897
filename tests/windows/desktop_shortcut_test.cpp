// The desktop shortcut on Windows: a shell link made through IShellLinkW, read back the same
// way. (The Linux build's desktop entry is tested with the launcher's start-up.)

#include "platform/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "platform/files.h"
#include "platform/windows/system_text.h"
// After windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace orvalis::platform {
namespace {

struct LinkFacts {
  std::string target, workingFolder, description, iconFile;
  int iconIndex = -1;
};

// What the link file at `path` says, as the shell reads it.
LinkFacts ReadLink(const std::string& path) {
  LinkFacts facts;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  EXPECT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
  if (link == nullptr) return facts;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(windows::Wide(path).c_str(), STGM_READ))) {
    wchar_t text[MAX_PATH + 1] = {};
    // The target as the shell resolves the link's item list (what a double-click starts).
    LPITEMIDLIST items = nullptr;
    if (SUCCEEDED(link->GetIDList(&items)) && ::SHGetPathFromIDListW(items, text)) {
      facts.target = windows::Narrow(text);
    }
    ::CoTaskMemFree(items);
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) {
      facts.workingFolder = windows::Narrow(text);
    }
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) facts.description = windows::Narrow(text);
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &facts.iconIndex))) {
      facts.iconFile = windows::Narrow(text);
    }
  }
  if (file != nullptr) file->Release();
  link->Release();
  return facts;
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
  LinkFacts facts = ReadLink(Local("Desktop/Орвалис.lnk"));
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
