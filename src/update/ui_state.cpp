/*
 * Hands the changes a job recorded to the window's controls in one pass, skipping those not
 * pending.
 */
#include "update/ui_sink.h"

namespace orvalis::update {
namespace {

template <typename T, typename Setter>
void ApplyOne(Pending<T>& item, Setter&& set) {
  if (!item.pending) return;
  set(item.value);
  // Cleared only after the setter returns: if it throws, the change stays pending for the next
  // call.
  item.pending = false;
}

}  // namespace

void UiState::ApplyTo(UiSink& sink, TaskbarProgress* taskbar) {
  ApplyOne(transferLinesVisible, [&](bool v) { sink.SetTransferLinesVisible(v); });
  ApplyOne(filePosition, [&](int64_t v) { sink.SetFileBarPosition(v); });
  ApplyOne(fileMax, [&](int64_t v) { sink.SetFileBarMax(v); });
  // Runs before totalMax is applied, so the taskbar gets the new position with the maximum the
  // sink held until now: with 50 and 200 pending over an old maximum of 100, it is given 50 of
  // 100.
  ApplyOne(totalPosition, [&](int64_t v) {
    sink.SetTotalBarPosition(v);
    if (taskbar != nullptr) taskbar->SetValue(sink.TotalBarPosition(), sink.TotalBarMax());
  });
  ApplyOne(totalMax, [&](int64_t v) { sink.SetTotalBarMax(v); });
  ApplyOne(statusIndex, [&](int32_t v) { sink.SetStatusIndex(v); });
  ApplyOne(statusText, [&](const std::u16string& v) { sink.SetStatusText(v); });
  ApplyOne(sizeText, [&](const std::u16string& v) { sink.SetSizeText(v); });
  ApplyOne(speedText, [&](const std::u16string& v) { sink.SetSpeedText(v); });
}

}  // namespace orvalis::update
