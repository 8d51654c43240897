#pragma once
// Where a job fetches objects, block maps and packs: the mirrors in the order the settings give
// them, then the update address itself, which also serves the list, its signature and the
// batches. A mirror that fails, stalls or sends bytes that do not match is left for the next
// source, for the rest of the job; a mirror needs no trust, since every file is judged by the
// list's digests.

#include <string>

#include "filelist/path_text.h"
#include "signing/sha256.h"
#include "update/list_names.h"

namespace orvalis::update {

struct JobSettings;
struct HttpSession;
class JobDisplay;

// Why a mirror was left though its reply came whole.
inline constexpr char16_t kMirrorMismatch[] = u"what it sent does not match the list";

// base + "o/<first two hex digits>/<hex><suffix>": where the publisher puts the file of that
// digest (".bz2" an object, ".map" a block map, ".pack" a pack).
std::string ImmutableUrl(const std::u16string& base, const signing::Sha256Digest& digest,
                         const char* suffix);

// The address objects come from now.
const std::u16string& ObjectSource(const JobSettings& settings, const HttpSession& session);

// After a failure on a mirror: the next source is taken, and the status line says so. False when
// the source is the update address already (the failure is then the job's).
bool TakeNextSource(const JobSettings& settings, HttpSession& session, JobDisplay& display);

// The address of `entry`'s object at the current source: its immutable name when the list gives
// one, its path and ".bz2" otherwise.
std::string ObjectUrl(const JobSettings& settings, const HttpSession& session, const File& entry,
                      const filelist::TooLongHandler& onTooLong);
// The address of `entry`'s block map: its immutable name beside the immutable object, or the
// object's address and ".map".
std::string MapUrl(const JobSettings& settings, const HttpSession& session, const File& entry,
                   const filelist::TooLongHandler& onTooLong);
// The address of the pack that holds `entry`'s object (the entry must name one).
std::string PackUrl(const JobSettings& settings, const HttpSession& session, const File& entry);

}  // namespace orvalis::update
