#pragma once
// The terminal as an update job's display: status lines on standard output, and on a terminal a
// progress line redrawn in place while bytes arrive.

#include <chrono>
#include <cstdio>
#include <string>

#include "update/ui_sink.h"

namespace orvalis::update {

class TerminalSink final : public UiSink {
 public:
  // `out` receives the status lines; `interactive` turns the progress line on.
  TerminalSink(std::FILE* out, bool interactive) : out_(out), interactive_(interactive) {}

  void SetTransferLinesVisible(bool visible) override;
  void SetFileBarPosition(int64_t position) override { filePosition_ = position; }
  void SetFileBarMax(int64_t max) override { fileMax_ = max; }
  void SetTotalBarPosition(int64_t position) override;
  void SetTotalBarMax(int64_t max) override { totalMax_ = max; }
  int64_t TotalBarPosition() const override { return totalPosition_; }
  int64_t TotalBarMax() const override { return totalMax_; }
  // A terminal shows the status text itself, and has no buttons.
  void SetStatusIndex(int32_t /*index*/) override {}
  void SetStatusText(const std::u16string& text) override;
  void SetSizeText(const std::u16string& text) override;
  void SetSpeedText(const std::u16string& text) override;
  void SetButtonsEnabled(bool /*enabled*/) override {}
  // A box is a line on standard error.
  void ShowMessage(const platform::MessageBoxRequest& request) override {
    platform::PrintMessageBox(request);
  }

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  std::FILE* out_;
  bool interactive_;
  bool transferLinesVisible_ = false;
  bool progressShown_ = false;
  int64_t filePosition_ = 0, fileMax_ = 0, totalPosition_ = 0, totalMax_ = 0;
  std::u16string statusText_, sizeText_, speedText_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace orvalis::update
