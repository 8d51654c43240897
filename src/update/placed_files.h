#pragma once
// The record of the files this launcher put in place, "placed.dat" beside the stamp: a file the
// server no longer lists is removed after a successful update only when the record holds it,
// so the player's own files (screenshots, settings) and files that came with the game are never
// touched.

#include <cstdint>
#include <string>

#include "update/list_names.h"

namespace orvalis::update {

class InstallationBounds;

inline constexpr char kPlacedFileName[] = "placed.dat";

// Where a job with client folder `folder` ("system\") keeps the record.
std::string PlacedRecordPath(const std::u16string& folder);

// The list paths the record holds: none when it is missing or is no record of ours (a damaged
// record only costs files that stay). Throws std::runtime_error when it exists but cannot be read.
FileSet ReadPlacedRecord(const std::string& path);

// Writes the record (one list path a line, UTF-8) through the temporary name path +
// `temporarySuffix` and a rename, as the stamp is written. Throws std::runtime_error naming the
// file when that fails.
void WritePlacedRecord(const std::string& path, const FileSet& placed,
                       const std::string& temporarySuffix);

// Removes the files of `placed` that `listed` (in path order) does not name: only a regular file
// (never a link), only at a safe list path, only in a folder that lies inside the installation. An
// entry leaves `placed` once its file is removed or is no longer a file of ours there; one whose
// removal failed stays for the next run. Returns how many files were removed.
int RemoveUnlistedFiles(FileSet& placed, const WorkList& listed, InstallationBounds& installation);

}  // namespace orvalis::update
