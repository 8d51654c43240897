// The launcher's two windows on a real display, with a real update job against the loopback
// server: the skin shows, and the job's progress reaches the controls on screen.

#include "shell/main_form.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/main_thread.h"
#include "screen.h"
#include "skin/pack_ids.h"
#include "skin_pack.h"
#include "ui/main_loop.h"
#include "update/downloader_thread.h"

namespace orvalis::shell {
namespace {

class MainFormTest : public test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    skin_ = std::make_unique<test::BuiltSkinPack>(folder_, LAUNCHER_FONT);
    pack_ = &skin_->Pack();
  }

  // The pack image's pixel as 0xFFRRGGBB.
  uint32_t PackPixel(int id, int x, int y) {
    ui::TPngImage image;
    pack_->GetImage(id, image);
    // Four bytes per pixel, red first; the fourth is dropped and full opacity put in its place, as
    // the screenshots report pixels. Bytes 12 AB 34 give 0xFF12AB34.
    const uint8_t* p = image.Row(y) + x * 4;
    return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[2];
  }

  std::unique_ptr<test::BuiltSkinPack> skin_;
  skin::TPngPack* pack_ = nullptr;
  test::TestServer server_;
};

TEST_F(MainFormTest, TheSkinShowsAndTheJobDrivesItsControls) {
  platform::BindMainThread();
  ui::ServeCallsFromMainContext(nullptr);
  test::RecordingPresenter boxes;
  platform::LockedTextList texts;
  int base = 0;
  StartupPreparation startup(platform::BuiltInStringTable(), *pack_, 1, skin_->Archive());
  MainWindows windows(startup, *pack_, skin_->Archive(), texts, base);
  constexpr int kLeft = 50, kTop = 50;
  windows.Windows().Show(kLeft, kTop);

  const auto& start = windows.Controls().Button("StartBtn");
  const int startX = start.Left + start.Width() / 2, startY = start.Top + start.Height() / 2;
  const uint32_t startDisabled =
      PackPixel(skin::kStartImage, start.Width() / 2, start.Height() / 2);
  const auto shotBefore = test::ScreenWhen(Local("before.png"), [&](const test::Screenshot& s) {
    return s.At(kLeft + 400, kTop + 100) == PackPixel(skin::kBackgroundImage, 400, 100) &&
           s.At(kLeft + startX, kTop + startY) == startDisabled;
  });
  const test::Screenshot& before = *shotBefore;
  // The background window where no control lies, and Start disabled.
  EXPECT_EQ(before.At(kLeft + 400, kTop + 100), PackPixel(skin::kBackgroundImage, 400, 100));
  EXPECT_EQ(before.At(kLeft + startX, kTop + startY),
            PackPixel(skin::kStartImage, start.Width() / 2, start.Height() / 2));
  EXPECT_EQ(test::Utf8(windows.Controls().Label("lblStatus").Caption()),
            "Checking files, please wait...");

  test::Publish(server_, {{"system\\L2.exe", test::MakeContent(20'000, 1), 2.0}});
  update::DownloadSettings settings;
  settings.address = platform::Utf8ToUtf16(server_.Address());
  settings.folder = u"system\\";
  settings.sink = &windows.Sink();
  settings.texts = &texts;
  settings.selfReplacement = update::SelfReplacement::InPlace;
  double stamp = 0.0;
  update::TaskbarProgress* const noTaskbar = nullptr;
  update::TDownloaderThread job(stamp, noTaskbar, std::move(settings));
  job.Start();
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!job.Finished() && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  job.WaitFor();

  // Every picture fits its button, and the job reports nothing.
  for (const auto& box : boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
  EXPECT_EQ(test::Utf8(windows.Controls().Label("lblStatus").Caption()),
            "Download complete, You may start the game");
  EXPECT_TRUE(start.Enabled());
  const uint32_t startEnabled =
      PackPixel(skin::kStartImage + 1, start.Width() / 2, start.Height() / 2);
  const auto after = test::ScreenWhen(Local("after.png"), [&](const test::Screenshot& s) {
    return s.At(kLeft + startX, kTop + startY) == startEnabled;
  });
  EXPECT_EQ(after->At(kLeft + startX, kTop + startY), startEnabled);
  platform::SetPostNotifier(nullptr);
}

}  // namespace
}  // namespace orvalis::shell
