#pragma once
// The suffix of the temporary names that downloads and the stamp are written under.

#include <string>

#include "filelist/file_record.h"

namespace orvalis::filelist {

inline constexpr char kDefaultTemporarySuffix[] = ".orvalis-part";
// A broken download's record of where it may be continued is named after its temporary file,
// followed by this.
inline constexpr char kRecordExtension[] = ".resume";

// ".orvalis-part", with a number added while some path of the list (the self entry included)
// ends with it (or with it and kRecordExtension), so that neither a temporary name nor a record's
// is ever the name of a list entry. The same list gives
// the same suffix, so a leftover of an interrupted run is reused by the next attempt at its file.
std::string TemporarySuffix(const WorkList& files, const File& self);

}  // namespace orvalis::filelist
