/*
 * Turns a job's display calls into terminal output: status texts become lasting lines, while the
 * total position, size and speed share one line redrawn in place. Setters store their value first,
 * and DrawProgress composes the line from what is stored. Both kinds of output use the same
 * stream, so a status text erases the progress line before it is printed.
 */
#include "terminal_sink.h"

#include "platform/text.h"

namespace orvalis::update {
namespace {

constexpr int kBarWidth = 30;
// A terminal need not be redrawn for every chunk that arrives.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

void TerminalSink::SetTransferLinesVisible(bool visible) {
  transferLinesVisible_ = visible;
  if (!visible) ClearProgress();
}

void TerminalSink::SetTotalBarPosition(int64_t position) {
  totalPosition_ = position;
  DrawProgress(false);
}

void TerminalSink::SetStatusText(const std::u16string& text) {
  // A repeated text is printed once. An empty one is remembered but not printed, so the same text
  // after it prints again.
  if (text == statusText_) return;
  statusText_ = text;
  if (text.empty()) return;
  ClearProgress();
  std::fprintf(out_, "%s\n", platform::Utf16ToUtf8(text).c_str());
  std::fflush(out_);
}

void TerminalSink::SetSizeText(const std::u16string& text) {
  sizeText_ = text;
  DrawProgress(false);
}

void TerminalSink::SetSpeedText(const std::u16string& text) {
  const bool changed = text != speedText_;
  speedText_ = text;
  // A changed speed text is drawn at once, past the redraw interval.
  DrawProgress(changed);
}

void TerminalSink::DrawProgress(bool force) {
  if (!interactive_ || !transferLinesVisible_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // A total of 0 counts as no progress, which avoids dividing by zero. At 1 of 4 the fraction is
  // 0.25, giving 7 marks (7.5 cut down), 23 dashes and 25%.
  double fraction = totalMax_ > 0 ? static_cast<double>(totalPosition_) / totalMax_ : 0.0;
  fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  // The escape erases the old line, so a shorter one leaves no remains; without a newline, the
  // flush makes it appear.
  std::fprintf(out_, "\r\033[K[%s] %3d%%  %s  %s", bar.c_str(), static_cast<int>(fraction * 100),
               platform::Utf16ToUtf8(sizeText_).c_str(), platform::Utf16ToUtf8(speedText_).c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void TerminalSink::ClearProgress() {
  if (!progressShown_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  progressShown_ = false;
}

}  // namespace orvalis::update
