#pragma once
// What a broken download of a large file leaves beside its temporary file for the next attempt:
// the object it came from, the entry it must become, and the block boundary from which its
// stream may be continued.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bz2/parallel_bz2.h"
#include "update/list_names.h"

namespace orvalis::update {

struct ResumeRecord {
  std::string url;
  // The object's validators as its server gave them (either may be empty), and its length.
  std::string etag;
  std::string lastModified;
  int64_t objectLength = -1;
  // The entry's digests, as hex text; sha256 empty when the list gives none.
  std::string md5;
  std::string sha256;
  // Where the stream may be continued, in the object's bits; the temporary file holds the
  // output before it (and perhaps more, which a continuation cuts off).
  bz2::BlockBoundary boundary;
};

// The record of the temporary file `temporaryPath`: its name and filelist::kRecordExtension.
std::string RecordPathOf(const std::string& temporaryPath);

// The digests of `entry` as a record keeps them.
std::string Md5Text(const File& entry);
std::string Sha256Text(const File& entry);

// The record as text: a line per field and a last line with the SHA-256 of the lines before,
// so that a damaged record is never taken for a good one.
std::string RecordText(const ResumeRecord& record);
// The record that `text` holds; nothing when it is not exactly what RecordText writes.
std::optional<ResumeRecord> ParseRecord(std::string_view text);

}  // namespace orvalis::update
