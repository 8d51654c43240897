#pragma once
// A job that trusts a publisher's key uses a list only when that publisher signed it: the
// signature is fetched with the list and checked before anything else happens, the highest
// publication accepted is kept in the client folder, and every file must then match the
// SHA-256 that the signed list gives as well as its MD5.

#include <cstdint>
#include <optional>
#include <string>

#include "update/job_outcome.h"
#include "update/list_names.h"

namespace orvalis::update {

struct FileOutput;
struct JobSettings;
struct SignedListState;
struct TransferState;
class JobDisplay;

// The caption of the boxes that refuse a list or a file.
inline constexpr char16_t kRefusedCaption[] = u"Update refused";
// Where the highest accepted publication is kept, in the client folder.
inline constexpr char kPublicationFileName[] = "publication.dat";

// For a job with trusted keys: fetches "files.xml.sig" and checks the list body against
// it. Nothing when the list may be used (always, without a request, for a job without keys);
// transfer.signature.signedList and transfer.signature.publication then say what was accepted.
// Otherwise the job's outcome, after the box that says why the list is refused (Refused), or why
// the signature could not be fetched (a failed list request), with status text 3: nothing has been
// touched.
std::optional<JobOutcome> AcceptList(const JobSettings& settings, TransferState& transfer);

// For an accepted signed list read into `files` and `self`: refuses one that gives an entry no
// SHA-256 (the box names it, status text 3; the job ends Refused), and otherwise records the
// list's publication number as the highest seen, through a temporary name. Nothing at once for
// an unsigned job. Throws std::runtime_error naming the record when it cannot be written.
std::optional<JobOutcome> RecordAcceptedList(const JobSettings& settings,
                                             const SignedListState& signature, FileOutput& output,
                                             JobDisplay& display, const WorkList& files,
                                             const File& self);

// The highest publication this installation accepted, kept in the client folder `folder`;
// 0 when none is recorded.
uint64_t HighestPublication(const std::u16string& folder);

// "<file>: its content does not match the signed list", the box about a file that does not;
// the file counts as not placed, and the request that brought it ends the job.
void RefuseFileContent(FileOutput& output, JobDisplay& display, const File& entry);

}  // namespace orvalis::update
