#include "update/self_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "platform/executable_format.h"
#include "platform/process.h"
#include "platform/replacement_script.h"

namespace orvalis::test {
namespace {

#ifdef _WIN32
// update.bat, line by line: stop echoing, read UTF-8, ask the launcher to close, wait, delete
// it, rename the new one when it came as ".new", start it, delete the script; CR LF after every
// line, the names in UTF-8.
TEST(UpdateScript, TheBatchFileHoldsItsLinesInOrder) {
  const platform::Replacement replacement{4242, "C:\\Games\\Orvalis\\", "Лаунчер.exe",
                                          "bin\\Лаунчер.exe", true};
  EXPECT_EQ(platform::ReplacementScriptLines(replacement),
            (std::vector<std::string>{"@echo off", "chcp 65001", "taskkill /PID 4242",
                                      "ping 127.0.0.1 -n 3 > nul", "del \"Лаунчер.exe\"",
                                      "ren \"bin\\Лаунчер.exe.new\" \"bin\\Лаунчер.exe\"",
                                      "start \"\" \"bin\\Лаунчер.exe\"", "del update.bat"}));
  EXPECT_EQ(platform::ReplacementScriptText({1, "C:\\g\\", "a.exe", "a.exe", false}),
            "@echo off\r\nchcp 65001\r\ntaskkill /PID 1\r\nping 127.0.0.1 -n 3 > nul\r\n"
            "del \"a.exe\"\r\nstart \"\" \"a.exe\"\r\ndel update.bat\r\n");
}
#else
TEST(UpdateScript, QuotesEveryNameAndMovesTheNewFileOnlyWhenItExists) {
  const auto lines = platform::ReplacementScriptLines(
      {4242, "/games/it's here/", "old name", "bin/new 'one'", true});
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
#endif

class SelfUpdate : public GameFolderTest {};

TEST_F(SelfUpdate, TheRunningLauncherIsReplacedAndStartedAgain) {
  TestServer server;
  // The new launcher proves it was started, and from where (its working folder).
  const std::string name = platform::ProgramFileName("orvalis-launcher");
  const GameFile launcher{name, ReadFile(RESTART_MARKER)};
  Publish(server, {{"a.txt", "a", 1.0}}, &launcher);
  std::filesystem::copy_file(STAND_IN_LAUNCHER, Local(name));

  const std::string command =
      Shown("./" + name) + " " + server.Address() + " >stand-in.out 2>stand-in.err <" + kNoInput;
  std::system(command.c_str());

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
  const std::string script = Local(platform::kReplacementScriptName);
  while (std::filesystem::exists(script) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFile(Local("restarted.txt")), platform::RealPath(folder_) + "\n");
  EXPECT_EQ(ReadFile(Local(name)), launcher.content);
  EXPECT_FALSE(std::filesystem::exists(Local(name + ".new")));
  EXPECT_FALSE(std::filesystem::exists(script));
  // While the new launcher came, the status line said so, and named no file.
  std::set<std::string> lines;
  for (const std::string& line : Lines(ReadFile(Local("stand-in.out")))) {
    if (!line.empty()) lines.insert(line);
  }
  EXPECT_EQ(lines, (std::set<std::string>{"Downloading updates list", "Updating the launcher…"}));
  // The game files wait for the new launcher's own run.
  EXPECT_FALSE(std::filesystem::exists(Local("a.txt")));
}

// A list whose launcher is a program for another system (a game folder that serves players of
// both, published with the other system's launcher): it is downloaded and checked, but never
// handed over to; the player is told in one line, and the game files are updated.
TEST_F(SelfUpdate, ALauncherForAnotherSystemIsNeverHandedOverTo) {
  TestServer server;
  const std::string name = platform::ProgramFileName("orvalis-launcher");
  const bool linux = platform::ThisProgramSystem()->rfind("linux-", 0) == 0;
  const GameFile launcher{name, linux ? ProgramHeader("pe", 0x8664) : ProgramHeader("elf", 0x3E)};
  Publish(server, {{"a.txt", "a", 1.0}}, &launcher);
  std::filesystem::copy_file(STAND_IN_LAUNCHER, Local(name));
  const std::string running = ReadFile(Local(name));

  const std::string command =
      Shown("./" + name) + " " + server.Address() + " >stand-in.out 2>stand-in.err <" + kNoInput;
  EXPECT_EQ(ExitStatus(std::system(command.c_str())), 1) << "the job handed over";
  EXPECT_EQ(ReadFile(Local(name)), running);
  EXPECT_FALSE(std::filesystem::exists(Local(name + ".new")));
  EXPECT_FALSE(std::filesystem::exists(Local(platform::kReplacementScriptName)));
  EXPECT_EQ(ReadFile(Local("a.txt")), "a");
  const std::vector<std::string> lines = Lines(ReadFile(Local("stand-in.out")));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "The new launcher is not for this system; this one stays: " + name),
            lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "Download complete, You may start the game");
}

}  // namespace
}  // namespace orvalis::test
