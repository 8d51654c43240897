#pragma once
// The reader of the server's list "files.xml".

#include <string_view>

#include "update/file_record.h"

namespace orvalis::update {

// Reads the list body into `files` (emptied first) and `self` (the launcher's own entry, or the
// empty record). Returns false after it has shown the user why the list is unusable: not
// well-formed XML, a "timestamp" element, or a path that would leave the installation; `files`
// and `self` are then untouched. Throws std::runtime_error for an invalid hash or stamp text.
// Runs on the job thread.
bool ParseFileList(std::string_view body, FileSet& files, File& self);

// The list text as the XML reader receives it: every line, split at CR, LF or CR LF, followed
// by one LF.
std::string NormaliseLineEnds(std::string_view body);

// Converts "0x" + `text` like the platform's integer conversion: 1 to 16 hex digits. Throws
// std::runtime_error "'0x<text>' is not a valid integer value" otherwise.
uint64_t ParseStampBits(std::string_view text);

// The list's text of a stamp: the 16 lower-case hex digits of its bit pattern.
std::string StampText(double stamp);

}  // namespace orvalis::update
