/*
 * Collects display changes on the job thread and carries them to the window's controls on the main
 * thread. The setters store values in one shared UiState, and nothing reaches the sink until Apply
 * runs ApplyTo. The buttons, the taskbar state and the check position bypass that record and go
 * straight to the sink or taskbar.
 */
#include "update/job_display.h"

#include "platform/main_thread.h"

namespace orvalis::update {
namespace {

template <typename T, typename Setter>
void ApplyOne(Pending<T>& item, Setter&& set) {
  if (!item.pending) return;
  set(item.value);
  // Cleared only after the setter returns, so a change whose setter throws stays pending. The
  // value itself stays, which LastStatus relies on.
  item.pending = false;
}

}  // namespace

void UiState::ApplyTo(UiSink& sink, TaskbarProgress* taskbar) {
  ApplyOne(transferLinesVisible, [&](bool v) { sink.SetTransferLinesVisible(v); });
  ApplyOne(filePosition, [&](int64_t v) { sink.SetFileBarPosition(v); });
  ApplyOne(fileMax, [&](int64_t v) { sink.SetFileBarMax(v); });
  ApplyOne(totalPosition, [&](int64_t v) {
    sink.SetTotalBarPosition(v);
    // The taskbar gets what the sink reports back, not v itself.
    if (taskbar != nullptr) taskbar->SetValue(sink.TotalBarPosition(), sink.TotalBarMax());
  });
  ApplyOne(totalMax, [&](int64_t v) { sink.SetTotalBarMax(v); });
  ApplyOne(statusIndex, [&](int32_t v) { sink.SetStatusIndex(v); });
  ApplyOne(statusText, [&](const std::u16string& v) { sink.SetStatusText(v); });
  ApplyOne(sizeText, [&](const std::u16string& v) { sink.SetSizeText(v); });
  ApplyOne(speedText, [&](const std::u16string& v) { sink.SetSpeedText(v); });
}

// The taskbar is held as a reference to the window's pointer, so each use sees what the slot holds
// at that moment.
JobDisplay::JobDisplay(UiSink* sink, platform::LockedTextList* texts,
                       TaskbarProgress* const& taskbar)
    : sink_(sink), texts_(texts), taskbar_(taskbar) {}

JobDisplay& JobDisplay::SetFilePosition(int64_t value) {
  ui_.filePosition.Set(value);
  return *this;
}
JobDisplay& JobDisplay::SetFileMax(int64_t value) {
  ui_.fileMax.Set(value);
  return *this;
}
JobDisplay& JobDisplay::SetTotalPosition(int64_t value) {
  ui_.totalPosition.Set(value);
  return *this;
}
JobDisplay& JobDisplay::SetTotalMax(int64_t value) {
  ui_.totalMax.Set(value);
  return *this;
}
JobDisplay& JobDisplay::SetStatusIndex(int32_t value) {
  ui_.statusIndex.Set(value);
  return *this;
}
JobDisplay& JobDisplay::SetStatusText(std::u16string value) {
  ui_.statusText.Set(std::move(value));
  return *this;
}
JobDisplay& JobDisplay::SetSizeText(std::u16string value) {
  ui_.sizeText.Set(std::move(value));
  return *this;
}
JobDisplay& JobDisplay::SetSpeedText(std::u16string value) {
  ui_.speedText.Set(std::move(value));
  return *this;
}
JobDisplay& JobDisplay::SetTransferLabelsVisible(bool value) {
  ui_.transferLinesVisible.Set(value);
  return *this;
}

JobDisplay& JobDisplay::SetStatus(TextId id) {
  return SetStatusIndex(StatusIndex(id)).SetStatusText(Text(id));
}

JobDisplay& JobDisplay::SetStatus(TextId id, const std::u16string& suffix) {
  return SetStatusIndex(StatusIndexWithSuffix(id)).SetStatusText(Text(id) + suffix);
}

void JobDisplay::Apply() {
  // ui_ needs no lock: the job thread waits here while the main thread reads it and clears its
  // pending marks.
  platform::Synchronize([this] { ui_.ApplyTo(*sink_, taskbar_); });
}

void JobDisplay::ApplyButtons(bool enabled) {
  platform::Synchronize([this, enabled] { sink_->SetButtonsEnabled(enabled); });
}

void JobDisplay::SetTaskbarNormal() {
  platform::Synchronize([this] {
    if (taskbar_ != nullptr) taskbar_->SetState(TaskbarProgress::State::Normal);
  });
}

void JobDisplay::SetTaskbarIdle() {
  platform::Synchronize([this] {
    if (taskbar_ != nullptr) taskbar_->SetState(TaskbarProgress::State::None);
  });
}

void JobDisplay::SetCheckProgress(int64_t position, bool wait) {
  UiSink* target = sink_;
  if (wait) {
    platform::Synchronize([target, position] { target->SetTotalBarPosition(position); });
    return;
  }
  queuedCheckProgress_ = position;
  // The position is stored before this test, so a call already on its way picks it up: 5, 6 and 7
  // queued before it runs cost one call, which shows 7.
  if (checkProgressPosted_.exchange(true)) return;
  platform::Queue([this, target] {
    // Cleared before the position is read: the other way round, a position stored in between would
    // post no call and never be shown.
    checkProgressPosted_ = false;
    target->SetTotalBarPosition(queuedCheckProgress_);
  });
}

void JobDisplay::ShowBox(std::u16string text, std::u16string caption,
                         platform::MessageIcon icon) const {
  sink_->ShowMessage(platform::MessageBoxRequest{std::move(text), std::move(caption), icon});
}

// A maximum recorded but not yet applied is not seen here.
int64_t JobDisplay::ShownTotalMax() const { return sink_->TotalBarMax(); }

std::u16string JobDisplay::Text(TextId id) const { return texts_->At(Index(id)); }

}  // namespace orvalis::update
