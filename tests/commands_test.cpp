// The commands that leave the window: the game started, the link addresses, and what is handed
// to the desktop's default handler.

#include "shell/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "platform/url_opener.h"
#include "shell/links.h"

namespace orvalis::shell {
namespace {

TEST(Links, TheWebsitePagesShareOneSiteRootAndTheHiddenButtonsHaveNone) {
  const LinkTable& links = BuiltInLinks();
  // A button missing from the table and one with an empty address both give an empty string, so
  // the checks below treat them alike.
  const auto target = [&](const std::string& button) {
    const auto found = links.find(button);
    return found == links.end() ? std::string() : found->second;
  };
  const std::string root = target("WebsiteBtn");
  // These two must be ASSERTs in this order: the prefix check stops the test on an empty root, for
  // which back() would be undefined.
  ASSERT_EQ(root.rfind("https://", 0), 0u) << root;
  ASSERT_EQ(root.back(), '/');
  EXPECT_EQ(target("AccountBtn"), root + "login");
  EXPECT_EQ(target("ShopBtn"), root + "cabinet/donate");
  for (const char* button : {"DiscordBtn", "FacebookBtn", "InstagramBtn"}) {
    EXPECT_EQ(target(button).rfind("https://", 0), 0u) << button;
  }
  for (const char* button : {"ForumBtn", "FbBtn", "StartBtn", ""}) {
    EXPECT_EQ(target(button), "") << button;
  }
}

TEST(OpenUrl, HandsOnlyWebAddressesToTheDesktopAndSaysWhetherAProgramTookThem) {
  std::vector<std::string> opened;
  bool browser = true;
  platform::SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return browser;
  });
  struct Case {
    std::string url;
    bool handed;
  } cases[] = {
      {"https://orvalis.example.org/login", true},
      {"HTTP://example.org/", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"/usr/bin/xterm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::OpenUrl(c.url), c.handed) << c.url;
  browser = false;
  EXPECT_FALSE(platform::OpenUrl("https://orvalis.example.org/"));
  // The opener holds references to this test's locals, so it has to be removed before they go out
  // of scope.
  platform::SetUrlOpener(nullptr);
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://orvalis.example.org/login", "HTTP://example.org/",
                                      "https://orvalis.example.org/"}));
}

class StartGameTest : public test::GameFolderTest {
 protected:
  void WriteProgram(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFile(path, content);
    ::chmod(path.c_str(), 0755);
  }
};

TEST_F(StartGameTest, StartsTheGameDetachedInTheCurrentFolder) {
  // The script leaves its working folder in a file beside itself, L2.exe.ran, which is how the
  // test learns about a process it does not wait for.
  WriteProgram(Local("system/L2.exe"), "#!/bin/sh\npwd > \"$0.ran\"\n");
  EXPECT_EQ(StartGame(Local(""), u"system\\L2.exe"), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The game's line is whole once it ends with its line feed (the file appears before it).
  const auto ran = [&] {
    std::error_code error;
    if (!std::filesystem::exists(Local("system/L2.exe.ran"), error)) return std::string();
    return test::ReadFile(Local("system/L2.exe.ran"));
  };
  // Polls until the line is complete; the deadline keeps a game that did not start from hanging
  // the test.
  while ((ran().empty() || ran().back() != '\n') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The game runs in the caller's working folder, not in the folder that holds the program.
  EXPECT_EQ(ran(), std::filesystem::current_path().string() + "\n");
}

TEST_F(StartGameTest, AGameThatCannotStartIsReported) {
  WriteProgram(Local("system/data.txt"), "not a program");
  ::chmod(Local("system/data.txt").c_str(), 0644);
  // No L2.exe was written in this test, hence ENOENT. data.txt exists without an execute bit,
  // which the system refuses with EACCES even for root. Both codes reach the caller although the
  // game is detached.
  EXPECT_EQ(StartGame(Local(""), u"system\\L2.exe"), ENOENT);
  EXPECT_EQ(StartGame(Local(""), u"system\\data.txt"), EACCES);
}

TEST_F(StartGameTest, AWindowsProgramRunsThroughWineWhenThereIsOne) {
  WriteProgram(Local("system/L2.exe"), "MZ\x90");
  WriteProgram(Local("native/run.sh"), "#!/bin/sh\n");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", Local("nobin").c_str(), 1);
  EXPECT_EQ(GameCommand(Local(""), u"system\\L2.exe"),
            (std::vector<std::string>{Local("system/L2.exe")}));
  WriteProgram(Local("bin/wine"), "#!/bin/sh\n");
  ::setenv("PATH", (Local("nobin") + ":" + Local("bin")).c_str(), 1);
  // The search passes over "nobin", which does not exist, and finds wine in the next folder of
  // PATH.
  EXPECT_EQ(GameCommand(Local(""), u"system\\L2.exe"),
            (std::vector<std::string>{Local("bin/wine"), Local("system/L2.exe")}));
  // Wine can still be found here, yet a shell script is started by itself.
  EXPECT_EQ(GameCommand(Local(""), u"native\\run.sh"),
            (std::vector<std::string>{Local("native/run.sh")}));
  ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace orvalis::shell
