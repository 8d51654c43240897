#pragma once
// The download step: large files one GET each, the rest in batches of one POST to
// "download.php" whose reply holds their bzip2 streams back to back.

#include <string>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct TransferState;

// A batch is closed by the first record that lifts its sum above this,
inline constexpr uint32_t kBatchLimit = 18'874'368;
// or whose name lifts the batch's list of names to this many bytes. Compressed (never past 101 %
// plus 600 bytes) and escaped (at most 3 bytes a byte), the request stays below 1 MiB, which
// every web server and PHP accept by default.
inline constexpr size_t kBatchNamesLimit = 256 * 1024;

// Fetches every entry of the stale set (large entries first, ending with a terminator entry,
// or empty). Updated when every file arrived (status text 6), UpToDate when there was nothing
// to fetch (status text 7), Failed (NotPlaced) when every file arrived but one could not be put
// in place (status text 3; the job's allFilesPlaced is then false). Failed (Download) when the
// download stopped, Refused when a file did not match the signed list; the player has been
// told. Throws JobStopped when the job was asked to stop. Job thread.
JobOutcome DownloadFiles(const JobSettings& settings, TransferState& transfer, WorkList& staleSet);

}  // namespace orvalis::update
