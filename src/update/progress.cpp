#include "update/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/text.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// "256 MiB", "4 KiB": a limit in binary units.
std::string SizeLimitText(size_t bytes) {
  return bytes >= (size_t{1} << 20) ? std::to_string(bytes >> 20) + " MiB"
                                    : std::to_string(bytes >> 10) + " KiB";
}

// Bytes per second over `ticks` performance-counter ticks; 0 when no time has passed.
double Speed(int64_t bytes, int64_t ticks, int64_t frequency) {
  if (ticks <= 0 || frequency <= 0) return 0.0;
  return static_cast<double>(bytes) / (static_cast<double>(ticks) / static_cast<double>(frequency));
}

}  // namespace

SizeWords SizeWordsOf(const JobDisplay& display) {
  return {display.Text(TextId::kMegabytes), display.Text(TextId::kGigabytes),
          display.Text(TextId::kSizeOf)};
}

std::u16string FileSizeText(int64_t received, int64_t totalSize, const SizeWords& words) {
  const auto amount = [&](int64_t bytes) {
    return bytes > 1'000'000'000
               ? platform::Widen(Format("%.1lf ", bytes * 1e-9)) + words.gigabytes
               : platform::Widen(Format("%.0lf ", bytes * 1e-6)) + words.megabytes;
  };
  // With nothing to fetch there is no proportion to show; 0% keeps the text's shape.
  const int64_t percent = totalSize != 0 ? (received * 100) / totalSize : 0;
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
  if (bytes < 1'000'000) return platform::Widen(Format("%.0f KB", b * 0.001));
  if (bytes < 1'000'000'000) return platform::Widen(Format("%.1f MB", b * 1e-6));
  return platform::Widen(Format("%.1f GB", b * 1e-9));
}

std::u16string SpeedText(double s) {
  if (s < 1000) return platform::Widen(Format("%.0f B/s", s));
  if (s < 1'000'000) return platform::Widen(Format("%.0f KB/s", s * 0.001));
  return platform::Widen(Format("%.1f MB/s", s * 1e-6));
}

size_t HeaderCallback(char* line, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<TransferState*>(userData);
  return transfer.RunCallback([&] {
    const std::string_view header(line, size * count);
    // "HTTP/1.1 404 Not Found": the code and its words (the last answer's, after redirects or
    // "100 Continue").
    if (header.substr(0, 5) == "HTTP/") {
      const size_t code = header.find(' ');
      const size_t end = header.find_last_not_of("\r\n");
      if (code != std::string_view::npos && end != std::string_view::npos && end > code) {
        transfer.listStatusText = std::string(header.substr(code + 1, end - code));
      }
    }
    if (header.find("Content-Length:") != std::string_view::npos) {
      const std::string value(header.substr(header.find(':') + 1));
      char* end = nullptr;
      const long long length = std::strtoll(value.c_str(), &end, 10);
      // A value that is no number leaves the bars as they are.
      if (end != value.c_str()) {
        // The body is held whole; knowing its length spares copies while it grows. The
        // announced length is the server's word only: what is reserved for it is capped, and
        // the buffer grows with what really arrives.
        if (length > 0) {
          transfer.whole.into->reserve(
              static_cast<size_t>(std::min<long long>(length, kListReserveCap)));
        }
        transfer.display.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(
            length);
        transfer.display.Apply();
      }
    }
    return size * count;
  });
}

size_t ListWriteCallback(char* data, size_t size, size_t count, void* userData) {
  auto& transfer = *static_cast<TransferState*>(userData);
  JobDisplay& display = transfer.display;
  return transfer.RunCallback([&]() -> size_t {
    if (transfer.StopRequested()) return 0;
    std::string& body = *transfer.whole.into;
    if (size * count > transfer.whole.limit - body.size()) {
      transfer.failureReason =
          platform::Utf8ToUtf16(transfer.url + ": the " + transfer.whole.name + " is larger than " +
                                SizeLimitText(transfer.whole.limit));
      return 0;
    }
    // Small bodies grow as strings do; one that grows past kListReserveCap takes its whole cap
    // at once, so that it never holds its old and its new copy together (pages it never fills
    // are never touched, and cost no memory).
    const size_t needed = body.size() + size * count;
    if (needed > body.capacity() && needed > static_cast<size_t>(kListReserveCap)) {
      body.reserve(transfer.whole.limit);
    }
    body.append(data, size * count);
    const auto length = static_cast<int64_t>(body.size());
    display.SetFilePosition(length).SetTotalPosition(length);
    display.SetSizeText(ListSizeText(length, display.ShownTotalMax(), SizeWordsOf(display)));
    transfer.nowTick = platform::QueryPerformanceCounter();
    display.SetSpeedText(
        SpeedText(Speed(length, transfer.nowTick - transfer.lastTick, transfer.tickFrequency)));
    display.Apply();
    return size * count;
  });
}

void FileProgressStep(TransferState& transfer) {
  transfer.display.SetSizeText(
      FileSizeText(transfer.received, transfer.totalSize, SizeWordsOf(transfer.display)));
  transfer.nowTick = platform::QueryPerformanceCounter();
  if (transfer.nowTick - transfer.lastTick > transfer.tickFrequency) {
    transfer.display.SetSpeedText(
        SpeedText(Speed(transfer.received - transfer.receivedAtLastTick,
                        transfer.nowTick - transfer.lastTick, transfer.tickFrequency)));
    transfer.lastTick = transfer.nowTick;
    transfer.receivedAtLastTick = transfer.received;
  }
}

}  // namespace orvalis::update
