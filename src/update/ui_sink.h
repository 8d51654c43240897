#pragma once
// What an update job shows, and where: the job records pending changes in a UiState and hands
// them over in one Apply, which runs on the main thread while the job waits. The targets are
// the window's controls in the launcher, the terminal in the headless tool, a recorder in tests.

#include <cstdint>
#include <string>

#include "platform/message_box.h"

namespace orvalis::update {

// The controls an update job drives. Every method runs on the main thread, except
// TotalBarMax, which the job also reads between two Apply calls (the value only changes inside
// an Apply the job waits for).
class UiSink {
 public:
  virtual ~UiSink() = default;
  virtual void SetTransferLinesVisible(bool visible) = 0;
  virtual void SetFileBarPosition(int64_t position) = 0;
  virtual void SetFileBarMax(int64_t max) = 0;
  virtual void SetTotalBarPosition(int64_t position) = 0;
  virtual void SetTotalBarMax(int64_t max) = 0;
  virtual int64_t TotalBarPosition() const = 0;
  virtual int64_t TotalBarMax() const = 0;
  virtual void SetStatusIndex(int32_t index) = 0;
  virtual void SetStatusText(const std::u16string& text) = 0;
  virtual void SetSizeText(const std::u16string& text) = 0;
  virtual void SetSpeedText(const std::u16string& text) = 0;
  virtual void SetButtonsEnabled(bool enabled) = 0;
  // Shows a box the job meets and returns once it is closed. Called on the job's thread, which
  // waits; a desktop's sink shows it modally on the main thread.
  virtual void ShowMessage(const platform::MessageBoxRequest& request) = 0;
};

// The taskbar button's progress display, where the desktop has one. Main thread only.
class TaskbarProgress {
 public:
  enum class State { None, Normal };
  virtual ~TaskbarProgress() = default;
  virtual void SetState(State state) = 0;
  virtual void SetValue(int64_t position, int64_t max) = 0;
};

template <typename T>
struct Pending {
  T value{};
  bool pending = false;
  void Set(T v) {
    value = std::move(v);
    pending = true;
  }
};

// The changes recorded since the last Apply. A value set twice is applied once, the later one.
struct UiState {
  Pending<bool> transferLinesVisible;
  Pending<int64_t> filePosition;
  Pending<int64_t> fileMax;
  Pending<int64_t> totalPosition;
  Pending<int64_t> totalMax;
  Pending<int32_t> statusIndex;
  Pending<std::u16string> statusText;
  Pending<std::u16string> sizeText;
  Pending<std::u16string> speedText;

  // Carries out every pending change in the fixed order and clears it; after a new total
  // position the taskbar (when there is one) shows the total bar's position out of its maximum.
  // Main thread only.
  void ApplyTo(UiSink& sink, TaskbarProgress* taskbar);
};

}  // namespace orvalis::update
