#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "fixtures.h"

namespace orvalis::test {
namespace {

using ToolRun = CommandResult;

class OrvalisUpdate : public GameFolderTest {
 protected:
  ToolRun Tool(const std::string& arguments) {
    return RunCommand(std::string(ORVALIS_UPDATE) + " " + arguments);
  }

  TestServer server_;
  const std::vector<GameFile> game_ = {
      {"system\\L2.exe", MakeContent(40'000, 1), 2.0, true},
      {"data\\Карта.map", MakeContent(5000, 2), 3.0},
  };
};

TEST_F(OrvalisUpdate, BringsAnEmptyFolderUpToDateThenFindsNothingToDo) {
  Publish(server_, game_);
  std::filesystem::create_directory(Local("game"));
  ToolRun run = Tool("--dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(run.out,
            (std::vector<std::string>{"Downloading updates list", "Checking files, please wait...",
                                      "Downloading system\\L2.exe", "Downloading data\\Карта.map",
                                      "Download complete, You may start the game"}));
  EXPECT_TRUE(run.err.empty());
  EXPECT_EQ(ReadFile(Local("game/system/L2.exe")), game_[0].content);
  EXPECT_EQ(ReadFile(Local("game/data/Карта.map")), game_[1].content);
  EXPECT_EQ(ReadFile(Local("game/system/data.dat")).size(), 8u);

  server_.ClearRequests();
  run = Tool("--dir " + Local("game") + " --lang ru " + server_.Address());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.back(), "Все файлы актуальны");
  EXPECT_EQ(server_.Requests().size(), 1u);  // the list only

  run = Tool("--full --dir " + Local("game") + " " + server_.Address());
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");
}

TEST_F(OrvalisUpdate, ExitCodesAndMessages) {
  Publish(server_, game_);
  struct Case {
    const char* name;
    std::string arguments;
    int code;
    std::string firstErrorLine;
  } cases[] = {
      {"no address", "", 2, "orvalis-update: URL is required (see --help)"},
      {"unknown language", "--lang fr " + server_.Address(), 2, ""},
      {"address without a slash", "--dir " + Local(".") + " http://127.0.0.1:1/x", 1,
       "Error: Address is not ending with \"/\"! (Did you use Packsmith?)"},
      // The server's 404 page is well-formed XML whose entries have no hash.
      {"a 404 page for the list", "--dir " + Local(".") + " " + server_.Address() + "nothing/", 3,
       "Error: Invalid hash: "},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.name;
    ASSERT_FALSE(run.err.empty()) << c.name;
    EXPECT_EQ(run.err.size(), 1u) << c.name;
    if (!c.firstErrorLine.empty()) {
      EXPECT_EQ(run.err[0], c.firstErrorLine) << c.name;
    }
  }
  EXPECT_EQ(Tool("--help").code, 0);
  const ToolRun version = Tool("--version");
  EXPECT_EQ(version.code, 0);
  ASSERT_FALSE(version.out.empty());
  EXPECT_EQ(version.out[0].rfind("orvalis-update ", 0), 0u);
}

TEST_F(OrvalisUpdate, TlsIsVerifiedAndAPrivateCaCanBeTrusted) {
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      Local("key.pem") + " -out " + Local("cert.pem") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  TestServer tls(Local("cert.pem"), Local("key.pem"));
  Publish(tls, game_);
  std::filesystem::create_directory(Local("game"));

  ToolRun run = Tool("--dir " + Local("game") + " " + tls.Address());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out.back(), "Could not update files");
  EXPECT_EQ(run.err, (std::vector<std::string>{
                         "Unable to download...: SSL certificate problem: self-signed certificate"}));

  run = Tool("--dir " + Local("game") + " --cacert " + Local("cert.pem") + " " + tls.Address());
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(ReadFile(Local("game/system/L2.exe")), game_[0].content);
}

TEST_F(OrvalisUpdate, AFailedDownloadExitsThreeAndKeepsTheStamp) {
  Publish(server_, game_);
  server_.SetBehaviour("data/Карта.map.bz2", Behaviour::Missing);
  const ToolRun run = Tool("--dir " + Local(".") + " " + server_.Address());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out.back(), "Could not update files");
  ASSERT_EQ(run.err.size(), 1u);
  EXPECT_EQ(run.err[0],
            "Unable to download...: data\\Карта.map Path is case-sensitive - try to correct it.");
  EXPECT_FALSE(std::filesystem::exists(Local("system/data.dat")));
}

}  // namespace
}  // namespace orvalis::test
