// The launcher as a player runs it: the built program, bound by packsmith, started in a game
// folder on the test's display against the loopback server, watched through screenshots and
// driven with the pointer. With ORVALIS_WINDOWS_BUILD set (scripts/build-windows --test), the
// same tests run the Windows build's launcher under the Wine that ORVALIS_WINE names.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop.h"
#include "fixtures.h"
#include "platform/private_font.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "screen.h"
#include "shell/main_form_layout.h"
#include "shell/settings.h"
#include "signing/list_signature.h"
#include "skin/pack_ids.h"
#include "skin_pack.h"
#include "status_line.h"
#include "update/progress.h"

namespace orvalis::shell {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::Geometry;
using test::ReadFile;
using test::WriteFile;

// The launcher under test: this build's, or the Windows build's run by Wine.
struct LauncherUnderTest {
  bool windows = false;
  std::string build;  // the Windows build's folder
  std::string wine;
  std::string program;   // the launcher as the build binds it
  std::string fileName;  // its name in a game folder
  // How a Windows program is told of the local `path`: Wine shows the root as drive Z:.
  static std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
  }
  // The shell's command that runs `program` (a Windows program under Wine).
  std::string Run(const std::string& program) const {
    return windows ? wine + " '" + WindowsPath(program) + "'" : "'" + program + "'";
  }
};
LauncherUnderTest TheLauncherUnderTest() {
  const char* windowsBuild = std::getenv("ORVALIS_WINDOWS_BUILD");
  if (windowsBuild == nullptr || *windowsBuild == '\0') {
    return {false, "", "", ORVALIS_LAUNCHER, "orvalis-launcher"};
  }
  const char* wine = std::getenv("ORVALIS_WINE");
  return {true, windowsBuild, wine != nullptr ? wine : "wine",
          std::string(windowsBuild) + "/apps/orvalis-launcher.exe", "orvalis-launcher.exe"};
}
const LauncherUnderTest kUnderTest = TheLauncherUnderTest();

// Under Wine: the desktop and Wine's services started on the test's display (a wineserver that
// began without one keeps a desktop of the wrong size), with no output of theirs held by a test.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!kUnderTest.windows) return;
    ASSERT_EQ(
        std::system((kUnderTest.wine + " wineboot --init >/dev/null 2>&1 </dev/null").c_str()), 0);
  }
};
[[maybe_unused]] ::testing::Environment* const kWineDesktop =
    ::testing::AddGlobalTestEnvironment(new WineDesktop);

constexpr uint32_t kDesktopColour = 0x336699;
// Both windows are centred on the 1600 × 1200 screen.
constexpr int kLeft = (1600 - 1252) / 2, kTop = (1200 - 916) / 2;

class LauncherTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The launcher's face, for the labels this test draws to compare with the screen.
    static const bool fontRegistered = platform::AddPrivateFont(ReadFile(LAUNCHER_FONT), "Cambria");
    ASSERT_TRUE(fontRegistered);
    skin_ = std::make_unique<test::BuiltSkinPack>(Local("skin"));
    launcher_ = Local("game/" + kUnderTest.fileName);
    fs::create_directories(Local("game/system"));
    fs::copy_file(kUnderTest.program, launcher_);
    desktop_ = test::ShowBackdrop(0, 0, 1600, 1200, kDesktopColour);
    // Windows has composited its desktop since Vista; Wine's layered windows are blended by a
    // compositor, as there.
    if (kUnderTest.windows) {
      compositor_ = std::make_unique<ChildProcess>("exec xcompmgr", Local("xcompmgr.out"));
    }
    test::Settle();
  }
  void TearDown() override {
    compositor_.reset();
    server_.ReleaseStalls();
    gtk_widget_destroy(desktop_);
    GameFolderTest::TearDown();
  }

  std::string Game(const std::string& path) { return Local("game/" + path); }

  // Binds the settings. Under Wine no shortcut is asked for: the prefix's desktop is the
  // machine's own (the Windows tests read a shortcut back on their own).
  void Bind(const std::string& updateAddress, const std::string& newsAddress = "") {
    const std::string shortcut = kUnderTest.windows ? "''" : "Orvalis";
    ASSERT_EQ(
        test::RunCommand(std::string(PACKSMITH) + " settings " + launcher_ + " --news '" +
                         newsAddress + "' --update " + updateAddress + " --shortcut " + shortcut)
            .code,
        0);
  }

  // Runs the launcher from its folder as a player's desktop would, without a session bus.
  std::unique_ptr<ChildProcess> Launch(const std::string& environment = "") {
    return std::make_unique<ChildProcess>(
        "cd " + Local("home") + " 2>/dev/null || cd /; HOME=" + Local("home") +
            " XDG_CONFIG_HOME= XDG_DATA_HOME= DBUS_SESSION_BUS_ADDRESS=disabled: " + environment +
            " exec " + kUnderTest.Run(launcher_),
        Local("launcher.out"));
  }

  // Both windows shown at the same place: their geometry.
  std::optional<Geometry> WaitForWindows(double seconds = 20) {
    std::optional<Geometry> both;
    test::WaitUntil(
        [&] {
          const auto windows = test::ShownWindows("Orvalis");
          if (windows.size() != 2) return false;
          const Geometry a = test::WindowGeometry(windows[0]);
          const Geometry b = test::WindowGeometry(windows[1]);
          if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) return false;
          both = a;
          return true;
        },
        seconds);
    return both;
  }

  // Launches the launcher and waits until its windows show and its first job has ended (Start
  // enabled): the windows' top-left corner, or nullopt.
  std::optional<Geometry> LaunchUntilReady(std::unique_ptr<ChildProcess>& launcher) {
    launcher = Launch();
    const auto origin = WaitForWindows();
    if (!origin || !ScreenShows([&](const test::Screenshot& shot) {
          return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"});
        })) {
      return std::nullopt;
    }
    return origin;
  }

  // The window pixels of a control and picture as the launcher draws them: the pack image `id`
  // (or the layout art) at the control's place, composited over the background.
  struct Picture {
    int id;
    const char* control;
  };
  // True when every opaque pixel of the picture, sampled on a grid, is on the screen at the
  // control's place (the window's top-left corner at `origin`).
  bool Shows(const test::Screenshot& shot, Geometry origin, Picture picture) {
    ui::TPngImage image;
    skin_->Pack().GetImage(picture.id, image);
    const ControlLayout& control = *FindControl(picture.control);
    int compared = 0;
    for (int y = 1; y < image.Height(); y += 3) {
      for (int x = 1; x < image.Width(); x += 5) {
        const uint8_t* p = image.Row(y) + x * 4;
        if (p[3] != 255) continue;
        ++compared;
        const uint32_t want = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
        if (shot.At(origin.x + control.left + x, origin.y + control.top + y) != want) return false;
      }
    }
    return compared > 0;
  }

  // The share of lblStatus's pixels on the screen that equal the label drawn with `caption`
  // over the background, as the foreground window draws it.
  double StatusLineMatch(const test::Screenshot& shot, Geometry origin,
                         const std::u16string& caption) {
    const test::StatusLinePicture expected =
        kUnderTest.windows ? WindowsStatusLine(caption) : StatusLine(caption);
    const ControlLayout& label = *FindControl("lblStatus");
    int same = 0;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        const uint32_t want =
            0xFF000000u | expected.pixels[static_cast<size_t>(y) * expected.width + x];
        same += shot.At(origin.x + label.left + x, origin.y + label.top + y) == want ? 1 : 0;
      }
    }
    return expected.pixels.empty()
               ? 0.0
               : static_cast<double>(same) / static_cast<double>(expected.pixels.size());
  }

  // As this build draws it.
  test::StatusLinePicture StatusLine(const std::u16string& caption) {
    ui::TPngImage background;
    skin_->Pack().GetImage(-1, background);
    return test::DrawStatusLine(std::move(background), caption);
  }
  // As the Windows build draws it, with the system's text engine under Wine (label_picture.exe
  // reads the pack and the font from the bound launcher).
  test::StatusLinePicture WindowsStatusLine(const std::u16string& caption) {
    const std::string out = Local("status-line.raw");
    const auto run = test::RunCommand(
        kUnderTest.Run(kUnderTest.build + "/tests/label_picture.exe") + " '" +
        LauncherUnderTest::WindowsPath(launcher_) + "' '" + platform::Utf16ToUtf8(caption) + "' '" +
        LauncherUnderTest::WindowsPath(out) + "'");
    test::StatusLinePicture picture;
    std::ifstream in(out, std::ios::binary);
    in >> picture.width >> picture.height;
    in.get();
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    in.read(reinterpret_cast<char*>(picture.pixels.data()),
            static_cast<std::streamsize>(picture.pixels.size() * 4));
    EXPECT_TRUE(run.code == 0 && in) << "label_picture failed";
    return picture;
  }

  // Takes screenshots until `condition` holds for one, up to `seconds`.
  bool ScreenShows(const std::function<bool(const test::Screenshot&)>& condition,
                   double seconds = 30) {
    return test::WaitUntil([&] { return condition(test::Screenshot(Local("screen.png"))); },
                           seconds);
  }

  // The centre of a control on the screen.
  static std::pair<int, int> Centre(Geometry origin, const char* name) {
    const ControlLayout& c = *FindControl(name);
    return {origin.x + c.left + c.width / 2, origin.y + c.top + c.height / 2};
  }
  static void ClickOn(Geometry origin, const char* name) {
    const auto [x, y] = Centre(origin, name);
    test::Click(x, y);
  }

  // The message boxes the launcher shows while it runs: each is answered with Return, and its
  // caption recorded, until the launcher ends. Returns the exit code (nullopt if it never ended).
  std::optional<int> AnswerBoxesUntilExit(ChildProcess& launcher, std::vector<std::string>& boxes,
                                          double seconds = 30) {
    std::optional<int> code;
    test::WaitUntil(
        [&] {
          for (const std::string& window : test::RunCommand("xdotool search --onlyvisible --pid " +
                                                            std::to_string(launcher.Pid()))
                                               .out) {
            const auto name = test::RunCommand("xdotool getwindowname " + window).out;
            if (name.empty() || name[0] == "Orvalis") continue;
            boxes.push_back(name[0]);
            test::PressKey(window, "Return");
            test::WaitUntil([&] { return test::ShownWindows(name[0]).empty(); }, 5);
          }
          code = launcher.Wait(0);
          return code.has_value();
        },
        seconds);
    return code;
  }

  // Waits for a message box of the launcher's, answers it with Return once it has been drawn (a
  // screenshot of it is kept as <caption>.png, spaces as "-") and returns its caption ("" when none
  // came).
  std::string AnswerBox(ChildProcess& launcher, double seconds = 20) {
    std::string caption;
    test::WaitUntil(
        [&] {
          for (const std::string& window : test::RunCommand("xdotool search --onlyvisible --pid " +
                                                            std::to_string(launcher.Pid()))
                                               .out) {
            const auto name = test::RunCommand("xdotool getwindowname " + window).out;
            if (name.empty() || name[0] == "Orvalis") continue;
            caption = name[0];
            test::Settle();
            std::string file = caption;
            std::replace(file.begin(), file.end(), ' ', '-');
            const test::Screenshot kept(Local(file + ".png"));
            test::PressKey(window, "Return");
            test::WaitUntil([&] { return test::ShownWindows(caption).empty(); }, 5);
            return true;
          }
          return false;
        },
        seconds);
    return caption;
  }

  std::unique_ptr<test::BuiltSkinPack> skin_;
  std::string launcher_;
  GtkWidget* desktop_ = nullptr;
  std::unique_ptr<ChildProcess> compositor_;
  test::TestServer server_;
};

// A download closed half way is continued by the next start: the status line says where it
// resumed, a break after that says it tries again, and the file comes whole.
TEST_F(LauncherTest, ADownloadClosedHalfWayIsContinuedByTheNextStart) {
  fs::create_directories(Game("system"));
  const std::string content = test::MakeNoise(10'000'000, 4);
  const std::string object = test::Bzip2(content);
  test::Publish(server_, {{"system\\big.bin", content, 2.0}});
  server_.SetBreak("system/big.bin.bz2", {object.size() / 2, 1, true, std::chrono::seconds(60)});
  Bind(server_.Address());
  auto launcher = Launch();
  auto origin = WaitForWindows();
  ASSERT_TRUE(origin);
  ASSERT_TRUE(
      test::WaitUntil([&] { return fs::exists(Game("system/big.bin.orvalis-part.resume")); }, 30));
  ClickOn(*origin, "CloseBtn");
  EXPECT_EQ(launcher->Wait(3), 0);

  // The next start continues it, and meets a stall after three quarters.
  server_.ClearRequests();
  server_.SetBreak("system/big.bin.bz2",
                   {object.size() * 3 / 4, 1, true, std::chrono::seconds(60)});
  launcher = Launch();
  origin = WaitForWindows();
  ASSERT_TRUE(origin);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        const auto requests = server_.Requests();
        return !requests.empty() && !requests.back().range.empty();
      },
      30));
  const std::string range = server_.Requests().back().range;
  ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
  const int64_t kept = std::stoll(range.substr(6));
  EXPECT_GT(kept, static_cast<int64_t>(object.size() / 4));
  const std::u16string path = kUnderTest.windows ? u"system\\big.bin" : u"system/big.bin";
  const std::u16string resuming = u"Resuming " + path + u" at " + update::AmountText(kept);
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return StatusLineMatch(shot, *origin, resuming) > 0.99;
  })) << platform::Utf16ToUtf8(resuming);
  server_.ReleaseStalls();
  // The stall ends with the connection closed; the launcher counts 2 seconds down before it
  // retries.
  const auto retrying = [&](const char16_t* seconds) {
    return u"Download interrupted, trying again in " + std::u16string(seconds) + u" s: " + path +
           u" (1/5)";
  };
  EXPECT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return StatusLineMatch(shot, *origin, retrying(u"2")) > 0.99 ||
           StatusLineMatch(shot, *origin, retrying(u"1")) > 0.99;
  }));
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return StatusLineMatch(shot, *origin, u"Download complete, You may start the game") > 0.99;
  }));
  EXPECT_TRUE(ReadFile(Game("system/big.bin")) == content);
  EXPECT_FALSE(fs::exists(Game("system/big.bin.orvalis-part")));
  EXPECT_FALSE(fs::exists(Game("system/big.bin.orvalis-part.resume")));
  ClickOn(*origin, "CloseBtn");
  EXPECT_EQ(launcher->Wait(10), 0);
}

TEST_F(LauncherTest, UpdatesTheGameShowsItAndStartsIt) {
  // The game's client is on disk already, runnable but stale.
  WriteFile(Game("system/L2.exe"), "old client");
  fs::permissions(Game("system/L2.exe"), fs::perms::owner_all);
  const std::string client = kUnderTest.windows
                                 ? ReadFile(kUnderTest.build + "/tests/game_stand_in.exe")
                                 : "#!/bin/sh\npwd > started-in.txt\n";
  test::Publish(server_, {{"system\\L2.exe", client, 2.0},
                          {"system\\textures\\world.utx", test::MakeContent(300'000, 7), 2.0}});
  server_.SetListDelay(std::chrono::milliseconds(4000));
  // The news page is fetched, though this layout never shows its panel.
  server_.Put("news.html", "<html><body>News of the day</body></html>");
  Bind(server_.Address(), server_.Address() + "news.html");
  auto launcher = Launch();

  const auto origin = WaitForWindows();
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  EXPECT_EQ(origin->x, kLeft);
  EXPECT_EQ(origin->y, kTop);
  EXPECT_EQ(origin->width, 1252);
  EXPECT_EQ(origin->height, 916);
  if (!kUnderTest.windows) {
    EXPECT_NE(ReadFile(Local("home/Desktop/Orvalis.desktop")).find("Exec=\"" + launcher_ + "\""),
              std::string::npos);
    EXPECT_EQ(ReadFile(Local("home/.local/share/applications/Orvalis.desktop")),
              ReadFile(Local("home/Desktop/Orvalis.desktop")));
  }
  // While the list is on its way: Start and Full check disabled.
  EXPECT_TRUE(ScreenShows(
      [&](const test::Screenshot& shot) {
        return Shows(shot, *origin, {skin::kStartImage, "StartBtn"}) &&
               Shows(shot, *origin, {skin::kFullCheckImage, "FullCheckBtn"});
      },
      3));

  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"});
  })) << ReadFile(Local("launcher.out"));
  EXPECT_EQ(ReadFile(Game("system/L2.exe")), client);
  EXPECT_EQ(ReadFile(Game("system/textures/world.utx")), test::MakeContent(300'000, 7));
  const test::Screenshot done(Local("done.png"));
  EXPECT_TRUE(Shows(done, *origin, {skin::kFullCheckImage + 1, "FullCheckBtn"}));
  EXPECT_GT(StatusLineMatch(done, *origin, u"Download complete, You may start the game"), 0.99);
  EXPECT_LT(StatusLineMatch(done, *origin, u"Checking files, please wait..."), 0.95);

  // What lies beneath shows through: the desktop where the background is transparent, the
  // background window through a button's transparent corner and where no control lies.
  ui::TPngImage background;
  skin_->Pack().GetImage(-1, background);
  const auto backgroundAt = [&](int x, int y) {
    const uint8_t* p = background.Row(y) + x * 4;
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(done.At(kLeft + 5, kTop + 5), 0xFF000000u | kDesktopColour);
  const ControlLayout& start = *FindControl("StartBtn");
  EXPECT_EQ(done.At(kLeft + start.left, kTop + start.top), backgroundAt(start.left, start.top));
  EXPECT_EQ(done.At(kLeft + 700, kTop + 500), backgroundAt(700, 500));

  const auto requests = server_.Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const test::Request& r) { return r.path == "/news.html"; }));

  ClickOn(*origin, "StartBtn");
  EXPECT_EQ(launcher->Wait(20), 0);
  // The game's line is whole once it ends with its line feed (the file appears before it).
  const std::string game = fs::path(Game("")).parent_path().string();
  const std::string folder =
      (kUnderTest.windows ? LauncherUnderTest::WindowsPath(game) : game) + "\n";
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return fs::exists(Game("started-in.txt")) && ReadFile(Game("started-in.txt")) == folder;
      },
      10))
      << (fs::exists(Game("started-in.txt")) ? ReadFile(Game("started-in.txt")) : "no file");
}

TEST_F(LauncherTest, TheLanguageSwitchesAndIsRemembered) {
  WriteFile(Game("system/eu/localization.ini"), "Language=en\n");
  WriteFile(Game("system/ru/localization.ini"), "Language=ru\n");
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}});
  Bind(server_.Address());
  std::unique_ptr<ChildProcess> launcher;
  const auto origin = LaunchUntilReady(launcher);
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  EXPECT_TRUE(Shows(test::Screenshot(Local("en.png")), *origin,
                    {skin::kEnglishButtonImage + 1, "SwitchBtn_EN"}));

  ClickOn(*origin, "SwitchBtn_RU");
  ASSERT_TRUE(ScreenShows(
      [&](const test::Screenshot& shot) {
        return Shows(shot, *origin, {skin::kRussianOffset + skin::kStartImage + 1, "StartBtn"}) &&
               Shows(shot, *origin, {skin::kRussianButtonImage + 1, "SwitchBtn_RU"}) &&
               Shows(shot, *origin, {skin::kEnglishButtonImage, "SwitchBtn_EN"});
      },
      10));
  EXPECT_EQ(ReadFile(Game("system/custom.dat")), "system\\L2.exe\r\n100\r\n");
  EXPECT_EQ(ReadFile(Game("system/localization.ini")), "Language=ru\n");
  EXPECT_GT(StatusLineMatch(test::Screenshot(Local("ru.png")), *origin, u"Вы можете начать игру"),
            0.99);

  ClickOn(*origin, "SwitchBtn_EN");
  ASSERT_TRUE(ScreenShows(
      [&](const test::Screenshot& shot) {
        return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"}) &&
               Shows(shot, *origin, {skin::kEnglishButtonImage + 1, "SwitchBtn_EN"});
      },
      10));
  EXPECT_EQ(ReadFile(Game("system/custom.dat")), "system\\L2.exe\r\n0\r\n");
  EXPECT_EQ(ReadFile(Game("system/localization.ini")), "Language=en\n");
  EXPECT_GT(StatusLineMatch(test::Screenshot(Local("en-again.png")), *origin,
                            u"Download complete, You may start the game"),
            0.99);

  // The next start remembers Russian; nothing is stale by then.
  ClickOn(*origin, "SwitchBtn_RU");
  ASSERT_TRUE(test::WaitUntil(
      [&] { return ReadFile(Game("system/custom.dat")) == "system\\L2.exe\r\n100\r\n"; }, 10));
  ClickOn(*origin, "CloseBtn");
  ASSERT_EQ(launcher->Wait(10), 0);
  launcher = Launch();
  ASSERT_TRUE(WaitForWindows());
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return StatusLineMatch(shot, *origin, u"Все файлы актуальны") > 0.99;
  }));
  EXPECT_TRUE(Shows(test::Screenshot(Local("ru-again.png")), *origin,
                    {skin::kRussianOffset + skin::kStartImage + 1, "StartBtn"}));
}

TEST_F(LauncherTest, BothWindowsMoveTogetherFromTheSkinLabelsAndBars) {
  test::Publish(server_, {{"system\\L2.exe", "#!/bin/sh\n", 2.0}});
  Bind(server_.Address());
  std::unique_ptr<ChildProcess> launcher;
  auto origin = LaunchUntilReady(launcher);
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  struct Case {
    const char* what;
    int x, y;    // client point where the press starts
    int dx, dy;  // how far the pointer moves before the release
    bool moves;
  } cases[] = {{"lblStatus", 200, 675, 40, -30, true},
               {"total_progress", 500, 710, -25, 60, true},
               {"background", 700, 500, 10, 20, true},
               // Released off the button: no click, and no move either.
               {"StartBtn", 600, 800, 0, -100, false}};
  for (const Case& c : cases) {
    const Geometry before = *origin;
    test::Drag(before.x + c.x, before.y + c.y, before.x + c.x + c.dx, before.y + c.y + c.dy);
    const auto after = WaitForWindows(5);
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(after->x, before.x + (c.moves ? c.dx : 0)) << c.what;
    EXPECT_EQ(after->y, before.y + (c.moves ? c.dy : 0)) << c.what;
    origin = after;
  }
  // A press and release on Start, moving a little meanwhile, is the button's click: the game
  // is started and the launcher ends.
  fs::permissions(Game("system/L2.exe"), fs::perms::owner_all);
  const auto [startX, startY] = Centre(*origin, "StartBtn");
  test::Drag(startX, startY, startX + 8, startY + 6);
  EXPECT_EQ(launcher->Wait(10), 0);
}

TEST_F(LauncherTest, FullCheckDisablesBothButtonsUntilItsJobEnds) {
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}});
  Bind(server_.Address());
  std::unique_ptr<ChildProcess> launcher;
  const auto origin = LaunchUntilReady(launcher);
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  server_.SetListDelay(std::chrono::milliseconds(3000));
  ClickOn(*origin, "FullCheckBtn");
  const test::Screenshot checking(Local("full-check.png"));
  EXPECT_TRUE(Shows(checking, *origin, {skin::kStartImage, "StartBtn"}));
  EXPECT_TRUE(Shows(checking, *origin, {skin::kFullCheckImage, "FullCheckBtn"}));
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"}) &&
           Shows(shot, *origin, {skin::kFullCheckImage + 1, "FullCheckBtn"});
  }));
  EXPECT_GT(StatusLineMatch(test::Screenshot(Local("checked.png")), *origin,
                            u"All files are up to date, You may start the game"),
            0.99);
  ClickOn(*origin, "CloseBtn");
  EXPECT_EQ(launcher->Wait(10), 0);
}

TEST_F(LauncherTest, CloseAndTerminateEndADownloadWhereItStands) {
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "Close button" : "termination request");
    fs::remove_all(Game("system"));
    fs::create_directories(Game("system"));
    test::Publish(server_, {{"system\\big.bin", test::MakeNoise(10'000'000, 3), 2.0}});
    server_.SetBehaviour("system/big.bin.bz2", test::Behaviour::Stall);
    Bind(server_.Address());
    auto launcher = Launch();
    const auto origin = WaitForWindows();
    ASSERT_TRUE(origin);
    // Half of the file has arrived; the rest never comes.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          std::error_code error;
          return fs::file_size(Game("system/big.bin.orvalis-part"), error) > 4'000'000 && !error;
        },
        30));
    if (byButton) {
      ClickOn(*origin, "CloseBtn");
    } else if (kUnderTest.windows) {
      // taskkill without /F asks the program's windows to close.
      ASSERT_EQ(test::RunCommand(kUnderTest.wine + " taskkill /IM " + kUnderTest.fileName).code, 0);
    } else {
      launcher->Signal(SIGTERM);
    }
    EXPECT_EQ(launcher->Wait(3), 0);
    EXPECT_FALSE(fs::exists(Game("system/big.bin")));
    // What arrived is kept, with the record of where the next run continues.
    EXPECT_TRUE(fs::exists(Game("system/big.bin.orvalis-part")));
    EXPECT_TRUE(fs::exists(Game("system/big.bin.orvalis-part.resume")));
  }
}

TEST_F(LauncherTest, MinimiseAndCloseUnderAWindowManager) {
  ChildProcess windowManager("exec openbox --sm-disable", Local("openbox.out"));
  test::Settle();
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}});
  Bind(server_.Address());
  std::unique_ptr<ChildProcess> launcher;
  const auto origin = LaunchUntilReady(launcher);
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  // Only the background window has a taskbar entry: a window the window manager manages
  // (WM_STATE) without SKIP_TASKBAR. (Wine leaves an owned popup to itself, unmanaged.)
  const auto onTaskbar = [](const std::string& window) {
    std::string properties;
    for (const std::string& line :
         test::RunCommand("xprop -id " + window + " WM_STATE _NET_WM_STATE").out) {
      properties += line + "\n";
    }
    return properties.find("WM_STATE(WM_STATE)") != std::string::npos &&
           properties.find("SKIP_TASKBAR") == std::string::npos;
  };
  const auto windows = test::ShownWindows("Orvalis");
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), onTaskbar), 1);

  ClickOn(*origin, "MinBtn");
  ASSERT_TRUE(test::WaitUntil([] { return test::ShownWindows("Orvalis").empty(); }, 5));
  // Restored from the taskbar: both come back at the same place.
  std::string main;
  for (const std::string& window : test::RunCommand("xdotool search --name '^Orvalis$'").out) {
    if (onTaskbar(window)) main = window;
  }
  ASSERT_FALSE(main.empty());
  ASSERT_EQ(std::system(("xdotool windowactivate " + main).c_str()), 0);
  const auto restored = WaitForWindows(5);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->x, origin->x);
  EXPECT_EQ(restored->y, origin->y);

  // The window manager's close (Alt+F4) closes the launcher, whichever window has the focus.
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + windows[1] + " key alt+F4").c_str()),
            0);
  EXPECT_EQ(launcher->Wait(10), 0);
  windowManager.Signal(SIGTERM);
}

TEST_F(LauncherTest, TheSoftEdgeIsBlendedOnlyOnACompositedScreen) {
  // A pixel of the background's soft edge: neither opaque nor transparent.
  ui::TPngImage background;
  skin_->Pack().GetImage(-1, background);
  int edgeX = -1;
  const int edgeY = 500;
  for (int x = 0; x < background.Width() && edgeX < 0; ++x) {
    const uint8_t alpha = background.Row(edgeY)[x * 4 + 3];
    if (alpha > 60 && alpha < 200) edgeX = x;
  }
  ASSERT_GE(edgeX, 0);
  const uint8_t* pixel = background.Row(edgeY) + edgeX * 4;
  const int alpha = pixel[3];
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}});
  Bind(server_.Address());
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "composited" : "bare");
    // Windows always composites its desktop (the fixture runs a compositor for it).
    if (kUnderTest.windows && !composited) continue;
    std::unique_ptr<ChildProcess> compositor;
    if (composited && !compositor_) {
      compositor = std::make_unique<ChildProcess>("exec xcompmgr", Local("xcompmgr.out"));
      test::Settle();
    }
    std::unique_ptr<ChildProcess> launcher;
    const auto origin = LaunchUntilReady(launcher);
    ASSERT_TRUE(origin);
    const test::Screenshot screen(Local("edge.png"));
    const uint32_t shown = screen.At(origin->x + edgeX, origin->y + edgeY);
    // On both kinds of screen: the desktop where the background is transparent, and the
    // background window through the foreground's hole at Start's rounded corner.
    EXPECT_EQ(screen.At(origin->x + 5, origin->y + 5), 0xFF000000u | kDesktopColour);
    const ControlLayout& start = *FindControl("StartBtn");
    const uint8_t* corner = background.Row(start.top) + start.left * 4;
    EXPECT_EQ(screen.At(origin->x + start.left, origin->y + start.top),
              0xFF000000u | corner[0] << 16 | corner[1] << 8 | corner[2]);
    for (int channel = 0; channel < 3; ++channel) {
      const int premultiplied = (pixel[channel] * alpha + 127) / 255;
      const int desktop = static_cast<int>(kDesktopColour >> (16 - 8 * channel) & 0xFF);
      // Blended over the desktop by the compositor; where nobody blends, drawn as it is when at
      // least half opaque, and cut away (the desktop shows) when less.
      const int expected = composited     ? premultiplied + desktop * (255 - alpha) / 255
                           : alpha >= 128 ? premultiplied
                                          : desktop;
      EXPECT_NEAR(static_cast<int>(shown >> (16 - 8 * channel) & 0xFF), expected, 2) << channel;
    }
    ClickOn(*origin, "CloseBtn");
    EXPECT_EQ(launcher->Wait(10), 0);
    if (compositor) compositor->Signal(SIGTERM);
  }
}

TEST_F(LauncherTest, EveryWayStartUpEnds) {
  const std::string intact = ReadFile(launcher_);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> boxes;
  } cases[] = {
      {"no font resource",
       [&] {
         Bind(server_.Address());
         auto entries = platform::ResourceArchive::Read(launcher_).Entries();
         std::erase_if(entries, [](const platform::Resource& r) { return r.name == "CAMBRIA"; });
         platform::WriteResources(launcher_, entries);
       },
       {"FindResource"}},
      {"damaged image pack",
       [&] {
         Bind(server_.Address());
         std::string pack =
             *platform::ResourceArchive::Read(launcher_).Find(platform::ResourceType::RawData, 1);
         pack[100] ^= 1;
         platform::PutResource(launcher_, {platform::ResourceType::RawData, 1, "", pack});
       },
       {}},
      {"no background in the image pack",
       [&] {
         Bind(server_.Address());
         // The skin's pictures but -1: the windows cannot be made, and nothing would be left
         // on screen for the player to close.
         fs::create_directories(Local("no-background"));
         for (const auto& entry : fs::directory_iterator(std::string(SKIN_ART_DIR) + "/skin")) {
           if (entry.path().filename() != "-1.png") {
             const fs::path copy = fs::path(Local("no-background")) / entry.path().filename();
             fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
           }
         }
         platform::PutResource(launcher_, {platform::ResourceType::RawData, 1, "",
                                           packsmith::BuildPack(Local("no-background"))});
       },
       {"Error"}},
      {"update address without a final slash",
       [&] {
         std::string scrambled =
             EncodeSettingsStrings(u"", u"http://127.0.0.1:1/game", u"", u"1", u"0");
         Scramble(scrambled);
         platform::PutResource(
             launcher_, {platform::ResourceType::RawData, kSettingsResourceId, "", scrambled});
       },
       {"Error"}},
      {"no settings", [] {}, {"Error", "Error", "Error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(launcher_, intact);
    fs::permissions(launcher_, fs::perms::owner_all);
    c.prepare();
    auto launcher = Launch();
    std::vector<std::string> boxes;
    EXPECT_EQ(AnswerBoxesUntilExit(*launcher, boxes), 1);
    EXPECT_EQ(boxes, c.boxes);
    if (c.boxes.empty()) {
      EXPECT_EQ(ReadFile(Local("launcher.out")), "");
    }
    EXPECT_TRUE(test::ShownWindows("Orvalis").empty());
  }
  // Without a display: one line on standard error. (Wine itself needs a display, and Windows
  // always has a desktop.)
  if (kUnderTest.windows) return;
  WriteFile(launcher_, intact);
  fs::permissions(launcher_, fs::perms::owner_all);
  Bind(server_.Address());
  const auto run = test::RunCommand("env -u DISPLAY " + launcher_);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.size(), 1u) << ::testing::PrintToString(run.err);
}

// A launcher started while another runs in the folder calls that one forward and ends.
TEST_F(LauncherTest, ASecondLauncherBringsTheFirstBackAndEnds) {
  ChildProcess windowManager("exec openbox --sm-disable", Local("openbox.out"));
  test::Settle();
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}});
  Bind(server_.Address());
  std::unique_ptr<ChildProcess> first;
  const auto origin = LaunchUntilReady(first);
  ASSERT_TRUE(origin) << ReadFile(Local("launcher.out"));
  ClickOn(*origin, "MinBtn");
  ASSERT_TRUE(test::WaitUntil([] { return test::ShownWindows("Orvalis").empty(); }, 5));
  server_.ClearRequests();

  const auto second = Launch();
  EXPECT_EQ(second->Wait(10), 0);
  const auto restored = WaitForWindows(10);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->x, origin->x);
  EXPECT_EQ(restored->y, origin->y);
  EXPECT_TRUE(server_.Requests().empty());  // the second never asked the server
  EXPECT_FALSE(first->Wait(0).has_value());
  ClickOn(*restored, "CloseBtn");
  EXPECT_EQ(first->Wait(10), 0);
}

// A game that is not there and a link without a browser are said in a box; the launcher stays.
TEST_F(LauncherTest, WhatCannotBeOpenedIsSaidAndTheLauncherStays) {
  test::Publish(server_, {{"system\\textures\\world.utx", "texture", 2.0}});
  Bind(server_.Address());
  fs::create_directories(Local("no-programs"));
  std::unique_ptr<ChildProcess> launcher =
      Launch("XDG_DATA_DIRS=" + Local("no-programs") + " BROWSER=");
  const auto origin = WaitForWindows();
  ASSERT_TRUE(origin);
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"});
  }));
  struct Case {
    const char* button;
    std::string caption;
  } cases[] = {{"StartBtn", "Cannot start the game"}, {"WebsiteBtn", "Cannot open the link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Wine hands every address to its own browser starter, which always says it started.
    if (kUnderTest.windows && std::string(c.button) == "WebsiteBtn") continue;
    ClickOn(*origin, c.button);
    EXPECT_EQ(AnswerBox(*launcher), c.caption);
    EXPECT_FALSE(launcher->Wait(0).has_value());
    EXPECT_EQ(test::ShownWindows("Orvalis").size(), 2u);
  }
  // In Russian, the box speaks Russian.
  ClickOn(*origin, "SwitchBtn_RU");
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return Shows(shot, *origin, {skin::kRussianOffset + skin::kStartImage + 1, "StartBtn"});
  }));
  ClickOn(*origin, "StartBtn");
  EXPECT_EQ(AnswerBox(*launcher), "Не удалось запустить игру");
  ClickOn(*origin, "CloseBtn");
  EXPECT_EQ(launcher->Wait(10), 0);
}

TEST_F(LauncherTest, ASelfUpdateFromTheWindowStartsTheNewLauncher) {
  Bind(server_.Address());
  // The new launcher: the same program, carrying one resource more.
  const std::string newer = Local("newer");
  fs::copy_file(launcher_, newer);
  platform::PutResource(newer, {platform::ResourceType::RawData, 0, "RELEASE", "2"});
  const test::GameFile self{kUnderTest.fileName, ReadFile(newer), 3.0};
  test::Publish(server_, {{"system\\L2.exe", "client", 2.0}}, &self);
  auto launcher = Launch();
  // The old launcher shows its windows, hands over and ends; the script puts the new one in place
  // and starts it. The old windows may be gone before anyone looks for them, and the script
  // waits until the old process is gone (reaped, here, by the test), so the test waits for its
  // end first.
  EXPECT_EQ(launcher->Wait(30), 0) << ReadFile(Local("launcher.out"));
  // The script moves the old file away before the new one takes its name: for a moment there is
  // none to read.
  const auto replaced = [&] {
    try {
      return ReadFile(launcher_) == self.content;
    } catch (const std::exception&) {
      return false;
    }
  };
  ASSERT_TRUE(test::WaitUntil(replaced, 30));
  const auto origin = WaitForWindows(30);
  ASSERT_TRUE(origin);
  const auto pids =
      test::RunCommand("xdotool search --onlyvisible --name '^Orvalis$' getwindowpid");
  ASSERT_FALSE(pids.out.empty());
  EXPECT_NE(pids.out[0], std::to_string(launcher->Pid()));
  ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
    return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"});
  }));
  ClickOn(*origin, "CloseBtn");
  EXPECT_TRUE(test::WaitUntil([] { return test::ShownWindows("Orvalis").empty(); }, 10));
}

// A launcher bound to the publisher's key does not replace itself from a list that is not
// signed, nor with a launcher that does not match the signed list: the box says so, the status
// line says the update failed, and the player can still start the game.
TEST_F(LauncherTest, ALauncherBoundToAKeyRefusesASelfUpdateThatIsNotSigned) {
  Bind(server_.Address());
  const signing::SigningKey key = signing::SigningKey::Generate();
  test::WriteFile(Local("publisher.pub"), signing::PublicKeyPem(key.Public()));
  ASSERT_EQ(test::RunCommand(std::string(PACKSMITH) + " trust " + launcher_ + " " +
                             Local("publisher.pub"))
                .code,
            0);
  const std::string before = ReadFile(launcher_);
  const test::GameFile self{kUnderTest.fileName, "a launcher from elsewhere", 3.0};
  const std::vector<test::GameFile> game = {{"system\\L2.exe", "client", 2.0}};
  for (const bool signedList : {false, true}) {
    SCOPED_TRACE(signedList ? "launcher changed after signing" : "list not signed");
    const std::string list = test::PutObjectsAndList(server_, game, &self, true);
    server_.SetList(list);
    if (signedList) {
      server_.Put(signing::kSignatureFileName, signing::SignList(list, key, 1, std::nullopt));
      server_.Put(self.path + ".bz2", test::Bzip2("what an attacker put there"));
    }
    auto launcher = Launch();
    const auto origin = WaitForWindows();
    ASSERT_TRUE(origin);
    EXPECT_EQ(AnswerBox(*launcher), "Update refused");
    const test::Screenshot refused(Local(signedList ? "mismatch.png" : "unsigned.png"));
    ASSERT_TRUE(ScreenShows([&](const test::Screenshot& shot) {
      return Shows(shot, *origin, {skin::kStartImage + 1, "StartBtn"});
    }));
    EXPECT_GT(
        StatusLineMatch(test::Screenshot(Local("status.png")), *origin, u"Could not update files"),
        0.99);
    EXPECT_EQ(ReadFile(launcher_), before);
    EXPECT_FALSE(fs::exists(Local("game/" + kUnderTest.fileName + ".new")));
    EXPECT_FALSE(launcher->Wait(0).has_value());
    ClickOn(*origin, "CloseBtn");
    EXPECT_EQ(launcher->Wait(10), 0);
  }
}

}  // namespace
}  // namespace orvalis::shell
