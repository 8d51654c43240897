#pragma once
// The suffix of the temporary names that downloads and the stamp are written under.

#include <string>

#include "filelist/file_record.h"

namespace orvalis::filelist {

inline constexpr char kDefaultTemporarySuffix[] = ".orvalis-part";

// ".orvalis-part", with a number added while some path of the list (the self entry included)
// ends with it, so that a temporary name is never the name of a list entry. The same list gives
// the same suffix, so a leftover of an interrupted run is reused by the next attempt at its file.
std::string TemporarySuffix(const FileSet& files, const File& self);

}  // namespace orvalis::filelist
