#pragma once
// The foreground window as an update job's display: the job's changes land on the window's
// controls (main thread).

#include "skin/img_btn.h"
#include "skin/progress_bar.h"
#include "ui/label.h"
#include "update/ui_sink.h"

namespace orvalis::shell {

// The controls a job drives; the window owns them.
struct JobControls {
  ui::TLabel& statusLabel;  // lblStatus; its Tag holds the status index
  ui::TLabel& sizeLabel;    // downloadStatus
  ui::TLabel& speedLabel;   // speedStatus
  skin::TALProgressBar& fileBar;
  skin::TALProgressBar& totalBar;
  skin::TImgBtn& startButton;
  skin::TImgBtn& checkButton;
};

class WindowSink final : public update::UiSink {
 public:
  // `boxes` shows the job's boxes (the desktop's dialogs); it outlives the sink.
  WindowSink(JobControls controls, platform::MessagePresenter& boxes)
      : c_(controls), boxes_(boxes) {}

  void SetTransferLinesVisible(bool visible) override;
  void SetFileBarPosition(int64_t position) override { c_.fileBar.SetPosition(position); }
  void SetFileBarMax(int64_t max) override { c_.fileBar.SetMax(max); }
  void SetTotalBarPosition(int64_t position) override { c_.totalBar.SetPosition(position); }
  void SetTotalBarMax(int64_t max) override { c_.totalBar.SetMax(max); }
  int64_t TotalBarPosition() const override { return c_.totalBar.Position(); }
  int64_t TotalBarMax() const override { return c_.totalBar.Max(); }
  void SetStatusIndex(int32_t index) override { c_.statusLabel.Tag = index; }
  void SetStatusText(const std::u16string& text) override { c_.statusLabel.SetCaption(text); }
  void SetSizeText(const std::u16string& text) override { c_.sizeLabel.SetCaption(text); }
  void SetSpeedText(const std::u16string& text) override { c_.speedLabel.SetCaption(text); }
  void SetButtonsEnabled(bool enabled) override;
  void ShowMessage(const platform::MessageBoxRequest& request) override { boxes_.Show(request); }

 private:
  JobControls c_;
  platform::MessagePresenter& boxes_;
};

}  // namespace orvalis::shell
