/*
 * Writes a resume record as nine lines of text and reads it back. RecordText and ParseRecord
 * depend on each other: the parser accepts a text only when writing the parsed record again yields
 * the same bytes, so a change to a line's name, order or number format must be made in both.
 */
#include "update/resume_record.h"

#include <charconv>
#include <vector>

#include "filelist/temporary_suffix.h"
#include "signing/sha256.h"

namespace orvalis::update {
namespace {

constexpr char kFirstLine[] = "orvalis-resume 1";

template <typename Number>
bool ParseNumber(std::string_view text, Number* out) {
  // The whole text must be the number: from_chars stops at the "x" of "12x", and `stop` then
  // differs from `end`. It also refuses a leading space or plus sign.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && stop == end && !text.empty();
}

// The value of the line `name <value>` (perhaps empty: "etag " when the server gave none);
// false when the line is another.
bool ValueOf(std::string_view line, std::string_view name, std::string_view* value) {
  // A line must be longer than its name, so "etag " passes with an empty value and "etag" alone
  // does not.
  if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 ||
      line[name.size()] != ' ') {
    return false;
  }
  *value = line.substr(name.size() + 1);
  return true;
}

// The views point into `text`, which must outlive them. A text cut off before its last LF gives no
// lines at all, and ParseRecord then refuses it by the count.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};  // every line ends with LF
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string RecordPathOf(const std::string& temporaryPath) {
  return temporaryPath + filelist::kRecordExtension;
}

std::string Md5Text(const File& entry) { return signing::HexText(entry.hash); }

std::string Sha256Text(const File& entry) {
  return entry.sha256 ? signing::HexText(*entry.sha256) : "";
}

// Values are written as they stand; one holding a line break makes a text that ParseRecord
// refuses, as the lines no longer number nine.
std::string RecordText(const ResumeRecord& record) {
  const bz2::BlockBoundary& at = record.boundary;
  std::string text = std::string(kFirstLine) + "\n";
  text += "url " + record.url + "\n";
  text += "etag " + record.etag + "\n";
  text += "last-modified " + record.lastModified + "\n";
  text += "length " + std::to_string(record.objectLength) + "\n";
  text += "md5 " + record.md5 + "\n";
  text += "sha256 " + record.sha256 + "\n";
  text += "block " + std::to_string(at.bit) + " " + std::to_string(at.level) + " " +
          std::to_string(at.combined) + " " + std::to_string(at.output) + "\n";
  return text + "check " + signing::HexText(signing::Sha256Of(text)) + "\n";
}

// `check` is not compared by itself: RecordText computes the digest anew, so a wrong one makes the
// texts differ, as does a number written "007".
std::optional<ResumeRecord> ParseRecord(std::string_view text) {
  const std::vector<std::string_view> lines = LinesOf(text);
  if (lines.size() != 9 || lines[0] != kFirstLine) return std::nullopt;
  ResumeRecord record;
  std::string_view url, etag, modified, length, md5, sha256, block, check;
  if (!ValueOf(lines[1], "url", &url) || !ValueOf(lines[2], "etag", &etag) ||
      !ValueOf(lines[3], "last-modified", &modified) || !ValueOf(lines[4], "length", &length) ||
      !ValueOf(lines[5], "md5", &md5) || !ValueOf(lines[6], "sha256", &sha256) ||
      !ValueOf(lines[7], "block", &block) || !ValueOf(lines[8], "check", &check)) {
    return std::nullopt;
  }
  record.url = url;
  record.etag = etag;
  record.lastModified = modified;
  record.md5 = md5;
  record.sha256 = sha256;
  if (!ParseNumber(length, &record.objectLength)) return std::nullopt;
  std::vector<std::string_view> numbers;
  for (size_t start = 0;;) {
    const size_t space = block.find(' ', start);
    // For the last number `space` is npos, and substr stops at the end of the text. Two spaces in
    // a row give an empty piece, and the record is refused.
    numbers.push_back(block.substr(start, space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  bz2::BlockBoundary& at = record.boundary;
  // The levels of bzip2 run from 1 to 9.
  if (numbers.size() != 4 || !ParseNumber(numbers[0], &at.bit) ||
      !ParseNumber(numbers[1], &at.level) || !ParseNumber(numbers[2], &at.combined) ||
      !ParseNumber(numbers[3], &at.output) || at.level < 1 || at.level > 9) {
    return std::nullopt;
  }
  // Only the exact text this program writes, with its check, is a record.
  if (RecordText(record) != text) return std::nullopt;
  return record;
}

}  // namespace orvalis::update
