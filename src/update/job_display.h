#pragma once
// What an update job shows: the changes it records on its own thread and hands to the main
// thread in one Apply, the buttons, the taskbar, the checkers' progress, and its status texts.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/text_list.h"
#include "update/text_ids.h"
#include "update/ui_sink.h"

namespace orvalis::update {

class JobDisplay {
 public:
  // `sink` and `texts` outlive the display; `taskbar` is the window's slot for its taskbar
  // progress (it may hold nullptr) and outlives it too.
  JobDisplay(UiSink* sink, platform::LockedTextList* texts, TaskbarProgress* const& taskbar);

  // Recording setters: job thread, no waiting.
  JobDisplay& SetFilePosition(int64_t value);
  JobDisplay& SetFileMax(int64_t value);
  JobDisplay& SetTotalPosition(int64_t value);
  JobDisplay& SetTotalMax(int64_t value);
  JobDisplay& SetStatusIndex(int32_t value);
  JobDisplay& SetStatusText(std::u16string value);
  JobDisplay& SetSizeText(std::u16string value);
  JobDisplay& SetSpeedText(std::u16string value);
  JobDisplay& SetTransferLabelsVisible(bool value);
  // Status text `id` alone, with its status index.
  JobDisplay& SetStatus(TextId id);
  // Status text `id` followed by `suffix`, with its status index.
  JobDisplay& SetStatus(TextId id, const std::u16string& suffix);

  // Hand-overs to the main thread; the job waits until they are done.
  void Apply();
  void ApplyButtons(bool enabled);
  // A box the player must see, shown by the sink at once (the job waits until it is closed).
  void ShowBox(std::u16string text, std::u16string caption, platform::MessageIcon icon) const;
  void SetTaskbarNormal();
  void SetTaskbarIdle();
  // The total bar's position only, from a checker: queued, or waited for when `wait` is set.
  // Queued positions that arrive faster than the main thread shows them are coalesced: the bar
  // shows the last one, as it would after showing each in turn.
  void SetCheckProgress(int64_t position, bool wait);
  // The total bar's maximum as the last Apply left it.
  int64_t ShownTotalMax() const;
  // The status index and text last set: job thread.
  std::pair<int32_t, std::u16string> LastStatus() const {
    return {ui_.statusIndex.value, ui_.statusText.value};
  }

  // Text `id` of the window's list, read under the list's lock.
  std::u16string Text(TextId id) const;

 private:
  UiSink* sink_;
  platform::LockedTextList* texts_;
  TaskbarProgress* const& taskbar_;
  UiState ui_;
  // The last queued check position, and whether a call to show it is on its way.
  std::atomic<int64_t> queuedCheckProgress_{0};
  std::atomic<bool> checkProgressPosted_{false};
};

}  // namespace orvalis::update
