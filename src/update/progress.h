#pragma once
// Progress and speed while bytes arrive: the per-chunk progress step of file downloads, and the
// texts that show how much arrived and how fast. Units are decimal (1 MB = 10^6 bytes).

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::update {

struct ByteCounters;

class JobDisplay;

// The words of the size texts in the player's language: "MB", "GB" and " of " ("МБ", "ГБ",
// " из ").
struct SizeWords {
  std::u16string megabytes = u"MB";
  std::u16string gigabytes = u"GB";
  std::u16string of = u" of ";
};
// The size words of the display's language.
SizeWords SizeWordsOf(const JobDisplay& display);

// "412 MB of 1.3 GB (31%)": bytes received so far in a file download out of the bytes to fetch.
std::u16string FileSizeText(int64_t received, int64_t totalSize, const SizeWords& words = {});
// "1.2 MB of 3.4 MB": the list's bytes so far out of the total bar's maximum.
std::u16string ListSizeText(int64_t received, int64_t shownMax, const SizeWords& words = {});
// "999 B", "12 KB", "3.4 MB", "1.2 GB": an amount of bytes.
std::u16string AmountText(int64_t bytes);
// "999 B/s", "12 KB/s", "3.4 MB/s".
std::u16string SpeedText(double bytesPerSecond);

// Run by the file write callback at the end of each chunk: size text, and at most once a
// second the speed text.
void FileProgressStep(ByteCounters& bytes, JobDisplay& display);

// Bytes per second over `ticks` performance-counter ticks; 0 when no time has passed.
double Speed(int64_t bytes, int64_t ticks, int64_t frequency);

}  // namespace orvalis::update
