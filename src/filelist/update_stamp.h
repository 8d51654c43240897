#pragma once
// The update stamp: how far the installation was brought, kept as the 8 little-endian bytes of
// a double in "data.dat".

#include <string>

#include "filelist/temporary_suffix.h"

namespace orvalis::filelist {

inline constexpr char kStampFileName[] = "data.dat";

// Reads the stamp at start-up: 0.0 when the file is missing; a shorter file fills only the
// leading bytes; bytes after the eighth are ignored. Throws std::runtime_error when the file
// exists but cannot be read.
double ReadStamp(const std::string& path);

// Writes the stamp's 8 bytes as the whole file, through the temporary name path +
// `temporarySuffix`. Throws std::runtime_error naming the file when that fails.
void WriteStamp(const std::string& path, double stamp,
                const std::string& temporarySuffix = kDefaultTemporarySuffix);

// Where a job with client folder `folder` ("system\") keeps the stamp: the launcher folder,
// the folder text up to and including its last "\", then "data.dat".
std::string StampPath(const std::u16string& folder);

// True when the check must hash every entry: a full check was asked for or no stamp is stored.
bool IsFullCheck(bool fullCheck, double storedStamp);

}  // namespace orvalis::filelist
