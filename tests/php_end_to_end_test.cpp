// The whole road on real parts: orvalis-publish writes a web root, PHP's own server serves it
// with the reference download.php, and orvalis-update brings a folder up to date from it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "bz2/compress.h"
#include "filelist/file_list.h"
#include "fixtures.h"
#include "platform/text.h"
#include "programs_under_test.h"
#include "update/batch_download.h"
#include "update/http_request.h"
#include "web_stack.h"

extern char** environ;

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;

// PHP's built-in server on a loopback port, logging every request to `log`.
class PhpServer {
 public:
  PhpServer(const std::string& root, std::string log) : log_(std::move(log)) {
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) Start(root);
    if (pid_ <= 0) throw std::runtime_error("cannot start php -S (is php-cli installed?)");
  }
  ~PhpServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int Port() const { return port_; }

  // "GET /files.xml", "POST /download.php", ... in the order the server logged them.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    std::istringstream lines(ReadFile(log_));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("]: ");
      if (at != std::string::npos && line.find(" [", 0) < at)
        requests.push_back(line.substr(at + 3));
    }
    return requests;
  }

 private:
  void Start(const std::string& root) {
    port_ = FreePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    // A memory limit a real server would have.
    // Each request goes to the publication the web root shows at that moment.
    std::vector<std::string> argv = {"php", "-d", "memory_limit=64M", "-S", listen,
                                     "-t",  root, SERVE_ROUTER};
    const std::string webRoot = "ORVALIS_WEB_ROOT=" + root;
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    environment.push_back(const_cast<char*>(webRoot.c_str()));
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, "php", &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port_)) {
        pid_ = pid;
        return;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // the port was taken: try another
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::string log_;
  int port_ = 0;
  pid_t pid_ = -1;
};

int64_t ModificationTime(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

class PhpEndToEnd : public GameFolderTest {
 protected:
  CommandResult PublishGame() {
    return RunCommand(programs_.publish + " --critical 'system/*.exe' " +
                      programs_.Path(Local("game")) + " " + programs_.Path(Local("web")));
  }
  CommandResult Update() {
    return RunCommand(programs_.update + " --dir " + programs_.Path(Local("client")) + " " +
                      server_->Address());
  }
  void ExpectClientEqualsGame() { ExpectSameFiles(Local("game"), Local("client")); }
  double NewestListStamp() {
    RecordingPresenter quiet;
    update::WorkList files;
    update::File self;
    EXPECT_FALSE(filelist::ParseFileList(ReadFile(Local("web/files.xml")), files, self, nullptr));
    double newest = 0.0;
    for (const auto& f : files) newest = std::max(newest, f.timestamp);
    return newest;
  }

  // The requests the server saw, with every immutable name as "o/<digest>" and its suffix.
  std::vector<std::string> RequestShapes(size_t from = 0) {
    std::vector<std::string> shapes;
    const std::vector<std::string> requests = server_->Requests();
    const std::regex immutable("/o/[0-9a-f]{2}/[0-9a-f]{64}\\.");
    for (size_t i = from; i < requests.size(); ++i) {
      shapes.push_back(std::regex_replace(requests[i], immutable, "/o/<digest>."));
    }
    return shapes;
  }

  const Programs programs_ = ProgramsUnderTest(ORVALIS_PUBLISH, ORVALIS_UPDATE);
  std::unique_ptr<PhpServer> server_;
};

TEST_F(PhpEndToEnd, PublishServeUpdateThenOnlyWhatChangedTravels) {
  WriteFile(Local("game/system/L2.exe"), MakeContent(200'000, 1));
  WriteFile(Local("game/system/textures/world.utx"), MakeNoise(10'000'000, 2));  // its own GET
  WriteFile(Local("game/maps/Столица/центр города.map"), MakeContent(4000, 3));
  WriteFile(Local("game/run.sh"), "#!/bin/sh\nexec ./system/L2.exe\n");
  fs::permissions(Local("game/run.sh"), fs::perms::owner_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  for (int i = 0; i < 60; ++i) {
    WriteFile(Local("game/music/track " + std::to_string(i) + ".ogg"),
              MakeContent(static_cast<size_t>(100 + i * 150), static_cast<unsigned>(10 + i)));
  }
  const CommandResult published = PublishGame();
  ASSERT_EQ(published.code, 0) << ::testing::PrintToString(published.err);
  server_ = std::make_unique<PhpServer>(Local("web"), Local("php.log"));
  fs::create_directory(Local("client"));

  CommandResult run = Update();
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  ExpectClientEqualsGame();
  // A file published executable arrives executable; the others do not. (Windows has no
  // execute bits to publish or to give.)
  if (!programs_.windows) {
    EXPECT_NE(fs::status(Local("client/run.sh")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(fs::status(Local("client/system/L2.exe")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
  double stored = 0.0;
  const std::string stamp = ReadFile(Local("client/system/data.dat"));
  ASSERT_EQ(stamp.size(), 8u);
  std::memcpy(&stored, stamp.data(), 8);
  EXPECT_EQ(stored, NewestListStamp());
  // The large file by its immutable name, every small one in one range of their pack.
  EXPECT_EQ(RequestShapes(), (std::vector<std::string>{"GET /files.xml", "GET /o/<digest>.bz2",
                                                       "GET /o/<digest>.pack"}));

  // Change three files (a hundred bytes of the large one, which is patched through ranges the
  // router answers), add one, delete one, and publish again.
  std::string texture = ReadFile(Local("game/system/textures/world.utx"));
  texture.replace(5'000'000, 100, std::string(100, 'x'));
  WriteFile(Local("game/system/textures/world.utx"), texture);
  WriteFile(Local("game/system/L2.exe"), "patched");
  WriteFile(Local("game/music/track 7.ogg"), "remastered");
  WriteFile(Local("game/music/bonus.ogg"), "new");
  fs::remove(Local("game/music/track 8.ogg"));
  const CommandResult republished = PublishGame();
  ASSERT_EQ(republished.code, 0) << ::testing::PrintToString(republished.err);
  std::map<fs::path, int64_t> times;
  for (const auto& entry : fs::recursive_directory_iterator(Local("client"))) {
    times[entry.path()] = ModificationTime(entry.path());
  }
  const size_t before = server_->Requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  run = Update();
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  // The block map and the patched blocks by immutable names; the three small files that changed or
  // came lie apart in their pack, but a few KB from one another: one range brings them, and what
  // lies between them is dropped (the unchanged files keep their times, below).
  EXPECT_EQ(RequestShapes(before),
            (std::vector<std::string>{"GET /files.xml", "GET /o/<digest>.map",
                                      "GET /o/<digest>.bz2", "GET /o/<digest>.pack"}));
  // The tool shows paths with its own system's separator.
  const std::string patched =
      programs_.windows ? "system\\textures\\world.utx" : "system/textures/world.utx";
  EXPECT_NE(std::find(run.out.begin(), run.out.end(), "Patching " + patched), run.out.end())
      << ::testing::PrintToString(run.out);
  // A file the server no longer lists went, since the updater had placed it.
  EXPECT_FALSE(fs::exists(Local("client/music/track 8.ogg")));
  EXPECT_EQ(run.out.back(), "Removed 1 file the server no longer lists");
  ExpectClientEqualsGame();
  const std::set<std::string> fetched = {"L2.exe",   "world.utx",  "track 7.ogg",   "bonus.ogg",
                                         "data.dat", "placed.dat", "files.xml.kept"};
  for (const auto& [path, time] : times) {
    if (fs::is_directory(path) || !fs::exists(path)) continue;
    const bool expectTouched = fetched.count(path.filename().string()) > 0;
    EXPECT_EQ(ModificationTime(path) != time, expectTouched) << path;
  }

  // Nothing changed since: the list is asked for only if it changed, and the answer is a 304.
  const size_t settled = server_->Requests().size();
  run = Update();
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  EXPECT_EQ(run.out.back(), "All files are up to date, You may start the game");
  EXPECT_EQ(RequestShapes(settled), (std::vector<std::string>{"GET /files.xml"}));
  const std::string log = ReadFile(Local("php.log"));
  EXPECT_NE(log.rfind("[304]: GET /files.xml"), std::string::npos) << log;
}

// The publisher's whole road with signatures: a key made and used by the tool, the list checked
// by the headless updater that trusts it; an unsigned or foreign publication is refused.
TEST_F(PhpEndToEnd, ASignedPublicationReachesOnlyAClientThatTrustsItsKey) {
  WriteFile(Local("game/system/L2.exe"), MakeContent(200'000, 1));
  WriteFile(Local("game/system/textures/world.utx"), MakeNoise(10'000'000, 2));
  WriteFile(Local("game/readme.txt"), "signed\n");
  WriteFile(Local("pass"), "a passphrase\n");
  const std::string pass = " --passphrase-file " + programs_.Path(Local("pass"));
  for (const char* key : {"key", "other"}) {
    const CommandResult made =
        RunCommand(programs_.publish + " --keygen " + programs_.Path(Local(key)) + pass);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(made.err);
  }
  const auto publish = [&](const std::string& signing) {
    const CommandResult run =
        RunCommand(programs_.publish + signing + " " + programs_.Path(Local("game")) + " " +
                   programs_.Path(Local("web")));
    ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  };
  const auto update = [&](const char* trusted) {
    return RunCommand(programs_.update + " --trust " + programs_.Path(Local(trusted)) + " --dir " +
                      programs_.Path(Local("client")) + " " + server_->Address());
  };
  publish(" --sign " + programs_.Path(Local("key")) + pass);
  server_ = std::make_unique<PhpServer>(Local("web"), Local("php.log"));

  CommandResult run = update("key.pub");
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
  ExpectClientEqualsGame();
  EXPECT_EQ(ReadFile(Local("client/system/publication.dat")), "1\n");

  run = update("other.pub");
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, std::vector<std::string>{
                         "Update refused: The update list is signed by an unknown key"});
  WriteFile(Local("game/readme.txt"), "published without a signature\n");
  publish("");
  run = update("key.pub");
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, std::vector<std::string>{"Update refused: The update list is not signed"});
  EXPECT_EQ(ReadFile(Local("client/readme.txt")), "signed\n");
}

class DownloadPhp : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteFile(Local("game/a.txt"), "aaa");
    WriteFile(Local("game/dir/b.txt"), "bbb");
    ASSERT_EQ(RunCommand(std::string(ORVALIS_PUBLISH) + " --no-immutable " + Local("game") + " " +
                         Local("web"))
                  .code,
              0);
    WriteFile(Local("secret.bz2"), "SECRET outside the root");
    fs::create_symlink("/etc/passwd", Local("web/passwd.bz2"));
    fs::create_symlink(Local("secret.bz2"), Local("web/secret-link.bz2"));
    server_ = std::make_unique<PhpServer>(Local("web"), Local("php.log"));
  }

  httplib::Result Batch(const std::string& list) {
    httplib::Client client("127.0.0.1", server_->Port());
    const std::string body =
        "files=" + update::Escape(bz2::Bz2Compress(list.data(), list.size(), 9, 0, 0));
    return client.Post("/download.php", body, "application/x-www-form-urlencoded");
  }

  std::unique_ptr<PhpServer> server_;
};

TEST_F(DownloadPhp, ServesObjectsBackToBackAndNothingOutsideItsRoot) {
  const std::string a = ReadFile(Local("web/a.txt.bz2"));
  const std::string b = ReadFile(Local("web/dir/b.txt.bz2"));
  // A name asked for again is not served again.
  auto reply = Batch("a.txt.bz2*dir\\b.txt.bz2*a.txt.bz2");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, a + b);

  const std::string hostile[] = {
      "..\\..\\etc\\passwd.bz2",
      "../secret.bz2",
      "/etc/passwd.bz2",
      std::string("a.txt.bz2\0.x", 11),
      "files.xml",
      "download.php",
      "passwd.bz2",
      "secret-link.bz2",
      "C:\\secret.bz2",
      "dir\\..\\..\\secret.bz2",
      "nothing.bz2",
      "",
  };
  for (const std::string& name : hostile) {
    reply = Batch("a.txt.bz2*" + name + "*dir\\b.txt.bz2");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, a + "Missing " + name) << name;
    EXPECT_EQ(reply->body.find("root:"), std::string::npos);
    EXPECT_EQ(reply->body.find("SECRET"), std::string::npos);
  }
}

TEST_F(DownloadPhp, RefusesRequestsThatAreNoBatch) {
  httplib::Client client("127.0.0.1", server_->Port());
  auto get = client.Get("/download.php");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 400);
  auto noField = client.Post("/download.php", "other=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(noField);
  EXPECT_EQ(noField->status, 400);
  auto notBzip2 = client.Post("/download.php", "files=hello", "application/x-www-form-urlencoded");
  ASSERT_TRUE(notBzip2);
  EXPECT_EQ(notBzip2->status, 400);
  const std::string huge(17 * 1024 * 1024, 'a');
  auto tooLong = Batch(huge);
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong->status, 400);
}

TEST_F(DownloadPhp, MillionsOfNamesCostNoMoreMemoryThanOne) {
  // 16 MiB of "*", about 45 bytes compressed: 16.7 million empty names. The first one ends the
  // reply, and the list is never held whole.
  auto reply = Batch(std::string(16 * 1024 * 1024, '*'));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "Missing ");
  // One object named half a million times (a 2 KB request) travels once.
  std::string many;
  for (int i = 0; i < 500'000; ++i) many += (i == 0 ? "" : "*") + std::string("a.txt.bz2");
  reply = Batch(many);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, ReadFile(Local("web/a.txt.bz2")));
}

TEST_F(DownloadPhp, AReplyEndsBeforeItsObjectsPass64MiB) {
  // Objects of 30 MiB each (their bytes are never looked at): two fit, the third does not.
  const std::string object(30 * 1024 * 1024, 'x');
  for (const char* name : {"web/one.bz2", "web/two.bz2", "web/three.bz2"}) {
    WriteFile(Local(name), object);
  }
  auto reply = Batch("one.bz2*two.bz2*three.bz2*a.txt.bz2");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body.size(), 2 * object.size());
}

TEST_F(DownloadPhp, AMissingObjectReachesThePlayerAsItsBarePath) {
  fs::remove(Local("web/dir/b.txt.bz2"));
  fs::create_directory(Local("client"));
  const CommandResult run = RunCommand(std::string(ORVALIS_UPDATE) + " --dir " + Local("client") +
                                       " " + server_->Address());
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.err, (std::vector<std::string>{
                         "Unable to download...: dir\\b.txt Path is case-sensitive - try to "
                         "correct it."}));
  EXPECT_EQ(ReadFile(Local("client/a.txt")), "aaa");
}

}  // namespace
}  // namespace orvalis::test
