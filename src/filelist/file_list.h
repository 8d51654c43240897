#pragma once
// The reader of the server's list "files.xml".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelist/file_record.h"
#include "filelist/path_text.h"

namespace orvalis::filelist {

// The caption of the box that says why a list is unusable.
inline constexpr char16_t kListErrorCaption[] = u"Error in XML file!";

// Entry sizes (bytes to fetch) must lie below this: sums of them stay exact in a double.
inline constexpr int64_t kMaxEntrySize = int64_t{1} << 53;

// Reads the list body into `files` (replaced: the entries in path order, of the spellings of one
// path the first) and `self` (the launcher's own entry, or the empty record: where the list names
// a launcher for each system, the one for the system this program runs on, or none when it names
// none for it); a path cut to its limit is told to `onTooLong` as it is read. Returns why the list
// is unusable, when it is: not well-formed XML, a "timestamp" element, a path that would leave the
// installation, an entry whose size is not above 0 and below kMaxEntrySize (a missing size is 0),
// or a stamp that is no finite number; `files` and `self` are then untouched. Throws
// std::runtime_error for an invalid hash or stamp text. The body is the parser's working copy: a
// caller that no longer needs it moves it in.
std::optional<std::u16string> ParseFileList(std::string body, WorkList& files, File& self,
                                            const TooLongHandler& onTooLong);

// The list text as the XML reader receives it: every line, split at CR, LF or CR LF, followed
// by one LF (made in the text itself).
std::string NormaliseLineEnds(std::string body);

// Converts "0x" + `text` like the platform's integer conversion: 1 to 16 hex digits. Throws
// std::runtime_error "'0x<text>' is not a valid integer value" otherwise.
uint64_t ParseStampBits(std::string_view text);

// The list's text of a stamp: the 16 lower-case hex digits of its bit pattern.
std::string StampText(double stamp);

}  // namespace orvalis::filelist
