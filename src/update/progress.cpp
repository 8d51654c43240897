/*
 * Turns byte counts into size, amount and speed texts, and updates the display as a file download
 * proceeds. FileProgressStep rewrites the size text on each call, but measures speed from the
 * bytes and ticks since its last speed text, so lastTick and receivedAtLastTick must move
 * together.
 */
#include "update/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/text.h"
#include "update/job_display.h"
#include "update/transfer_parts.h"

namespace orvalis::update {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // A longer result is cut to 127 characters, so this suits short numbers, not text of open
  // length.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

SizeWords SizeWordsOf(const JobDisplay& display) {
  return {display.Text(TextId::kMegabytes), display.Text(TextId::kGigabytes),
          display.Text(TextId::kSizeOf)};
}

std::u16string FileSizeText(int64_t received, int64_t totalSize, const SizeWords& words) {
  // Exactly 1,000,000,000 bytes still shows as "1000 MB"; only more than that switches to
  // gigabytes.
  const auto amount = [&](int64_t bytes) {
    return bytes > 1'000'000'000
               ? platform::Widen(Format("%.1lf ", bytes * 1e-9)) + words.gigabytes
               : platform::Widen(Format("%.0lf ", bytes * 1e-6)) + words.megabytes;
  };
  // With nothing to fetch there is no proportion to show; 0% keeps the text's shape.
  const int64_t percent = totalSize != 0 ? (received * 100) / totalSize : 0;
  // The percentage was cut, not rounded: 999 of 1,000 bytes gives 99%, so 100% waits for the last
  // byte.
  return amount(received) + words.of + amount(totalSize) +
         platform::Widen(Format(" (%u%%)", static_cast<unsigned>(static_cast<uint32_t>(percent))));
}

std::u16string ListSizeText(int64_t received, int64_t shownMax, const SizeWords& words) {
  return platform::Widen(Format("%.1lf ", received * 1e-6)) + words.megabytes + words.of +
         platform::Widen(Format("%.1f ", shownMax * 1e-6)) + words.megabytes;
}

std::u16string AmountText(int64_t bytes) {
  const auto b = static_cast<double>(bytes);
  if (bytes < 1000) return platform::Widen(Format("%.0f B", b));
  // The unit is chosen before rounding, so 999,999 bytes reads "1000 KB".
  if (bytes < 1'000'000) return platform::Widen(Format("%.0f KB", b * 0.001));
  if (bytes < 1'000'000'000) return platform::Widen(Format("%.1f MB", b * 1e-6));
  return platform::Widen(Format("%.1f GB", b * 1e-9));
}

std::u16string SpeedText(double s) {
  if (s < 1000) return platform::Widen(Format("%.0f B/s", s));
  if (s < 1'000'000) return platform::Widen(Format("%.0f KB/s", s * 0.001));
  return platform::Widen(Format("%.1f MB/s", s * 1e-6));
}

double Speed(int64_t bytes, int64_t ticks, int64_t frequency) {
  if (ticks <= 0 || frequency <= 0) return 0.0;
  // For example, 3,000,000 bytes in 15,000,000 ticks at 10,000,000 a second took 1.5 s, hence
  // 2,000,000 bytes a second.
  return static_cast<double>(bytes) / (static_cast<double>(ticks) / static_cast<double>(frequency));
}

void FileProgressStep(ByteCounters& bytes, JobDisplay& display) {
  display.SetSizeText(FileSizeText(bytes.received, bytes.totalSize, SizeWordsOf(display)));
  bytes.nowTick = platform::QueryPerformanceCounter();
  // Until more than a second has passed the old speed text stays, and the bytes add up for the
  // next figure.
  if (bytes.nowTick - bytes.lastTick > bytes.tickFrequency) {
    display.SetSpeedText(SpeedText(Speed(bytes.received - bytes.receivedAtLastTick,
                                         bytes.nowTick - bytes.lastTick, bytes.tickFrequency)));
    bytes.lastTick = bytes.nowTick;
    bytes.receivedAtLastTick = bytes.received;
  }
}

}  // namespace orvalis::update
