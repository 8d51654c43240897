#include "update/self_update.h"

#include "platform/replacement_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures.h"

namespace orvalis::test {
namespace {

TEST(UpdateScript, QuotesEveryNameAndMovesTheNewFileOnlyWhenItExists) {
  const auto lines =
      platform::ReplacementScriptLines({4242, "/games/it's here/", "old name", "bin/new 'one'", true});
  const std::string script = [&] {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }();
  EXPECT_NE(script.find("cd '/games/it'\\''s here/' || exit 1"), std::string::npos);
  EXPECT_NE(script.find("kill -TERM 4242"), std::string::npos);
  EXPECT_NE(script.find("rm -f -- 'old name'"), std::string::npos);
  EXPECT_NE(script.find("mv -f -- 'bin/new '\\''one'\\''.new' './bin/new '\\''one'\\'''"),
            std::string::npos);
  EXPECT_NE(script.find("chmod +x -- './bin/new '\\''one'\\'''"), std::string::npos);
  EXPECT_EQ(lines.back(), "rm -f -- update.sh");
  // The steps keep their order: end, wait, delete, move, run bit, start, delete the script.
  EXPECT_LT(script.find("kill -TERM"), script.find("while kill -0"));
  EXPECT_LT(script.find("while kill -0"), script.find("rm -f -- 'old name'"));
  EXPECT_LT(script.find("rm -f -- 'old name'"), script.find("mv -f"));
  EXPECT_LT(script.find("mv -f"), script.find("setsid"));

  const auto withoutNew = platform::ReplacementScriptLines({1, "/g/", "a", "b", false});
  for (const auto& line : withoutNew) EXPECT_EQ(line.find("mv "), std::string::npos);
}

class SelfUpdate : public GameFolderTest {};

TEST_F(SelfUpdate, TheRunningLauncherIsReplacedAndStartedAgain) {
  TestServer server;
  // The new launcher proves it was started, and from where.
  const GameFile launcher{"orvalis-launcher", "#!/bin/sh\npwd > restarted.txt\n"};
  Publish(server, {{"a.txt", "a", 1.0}}, &launcher);
  std::filesystem::copy_file(STAND_IN_LAUNCHER, Local("orvalis-launcher"));

  const std::string command =
      "./orvalis-launcher " + server.Address() + " >stand-in.out 2>stand-in.err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));

  // The new launcher's line is whole once it ends with its line feed (the file appears first).
  const auto restarted = [&] {
    std::error_code error;
    if (!std::filesystem::exists(Local("restarted.txt"), error)) return std::string();
    return ReadFile(Local("restarted.txt"));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((restarted().empty() || restarted().back() != '\n') &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(Local("restarted.txt"))) << ReadFile(Local("stand-in.err"));
  // The script's last step removes the script itself.
  while (std::filesystem::exists(Local("update.sh")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFile(Local("restarted.txt")), std::filesystem::canonical(folder_).string() + "\n");
  EXPECT_EQ(ReadFile(Local("orvalis-launcher")), launcher.content);
  EXPECT_FALSE(std::filesystem::exists(Local("orvalis-launcher.new")));
  EXPECT_FALSE(std::filesystem::exists(Local("update.sh")));
  // While the new launcher came, the status line said so, and named no file.
  std::istringstream shown(ReadFile(Local("stand-in.out")));
  std::set<std::string> lines;
  for (std::string line; std::getline(shown, line);) {
    if (!line.empty()) lines.insert(line);
  }
  EXPECT_EQ(lines, (std::set<std::string>{"Downloading updates list", "Updating the launcher…"}));
  // The game files wait for the new launcher's own run.
  EXPECT_FALSE(std::filesystem::exists(Local("a.txt")));
}

}  // namespace
}  // namespace orvalis::test
