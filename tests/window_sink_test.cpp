// The foreground window as a job's display: what a job's Apply does to the real controls.

#include "shell/window_sink.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace orvalis::shell {
namespace {

TEST(WindowSink, AJobsChangesLandOnTheControls) {
  ui::TLabel status, size, speed;
  skin::TALProgressBar fileBar, totalBar;
  skin::TImgBtn start, check;
  start.SetEnabled(false);
  check.SetEnabled(false);
  size.Visible = false;
  speed.Visible = false;
  int repaints = 0;
  size.OnInvalidate = [&] { ++repaints; };
  test::RecordingPresenter boxes;
  WindowSink sink({status, size, speed, fileBar, totalBar, start, check}, boxes);
  test::RecordingTaskbar taskbar;

  update::UiState ui;
  ui.transferLinesVisible.Set(true);
  ui.filePosition.Set(30);
  ui.fileMax.Set(120);
  ui.totalPosition.Set(500);
  ui.totalMax.Set(2000);
  ui.statusIndex.Set(-4);
  ui.statusText.Set(u"Downloading a.txt");
  ui.sizeText.Set(u"1 MB of 2 MB (50%)");
  ui.speedText.Set(u"3.4 MB/s");
  ui.ApplyTo(sink, &taskbar);

  EXPECT_TRUE(size.Visible);
  EXPECT_TRUE(speed.Visible);
  EXPECT_GE(repaints, 1);
  EXPECT_EQ(fileBar.Position(), 30);
  EXPECT_EQ(fileBar.Max(), 120);
  EXPECT_EQ(totalBar.Max(), 2000);
  EXPECT_EQ(sink.TotalBarPosition(), totalBar.Position());
  EXPECT_EQ(sink.TotalBarMax(), 2000);
  EXPECT_EQ(status.Tag, -4);
  EXPECT_EQ(test::Utf8(status.Caption()), "Downloading a.txt");
  EXPECT_EQ(test::Utf8(size.Caption()), "1 MB of 2 MB (50%)");
  EXPECT_EQ(test::Utf8(speed.Caption()), "3.4 MB/s");
  // The total position went to the taskbar before the new maximum did.
  ASSERT_EQ(taskbar.calls.size(), 1u);
  EXPECT_EQ(taskbar.calls[0], std::to_string(totalBar.Position()) + "/100");

  sink.SetButtonsEnabled(true);
  EXPECT_TRUE(start.Enabled());
  EXPECT_TRUE(check.Enabled());
  sink.SetTransferLinesVisible(false);
  EXPECT_FALSE(size.Visible);
  EXPECT_FALSE(speed.Visible);

  // A box the job meets goes to the window's own presenter, whole.
  sink.ShowMessage({u"a.txt\nwhy", u"Unable to download...", platform::MessageIcon::Error});
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Unable to download...");
  EXPECT_EQ(boxes.Boxes()[0].text, "a.txt\nwhy");
}

}  // namespace
}  // namespace orvalis::shell
