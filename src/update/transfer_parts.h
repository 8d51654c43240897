#pragma once
// The parts of a job's transfers, each what a group of the engine's steps reads or changes:
// the HTTP session, the list's body, the signed list's state, the work list's cursor, the reply's
// decoding, the file being written, a large file's own request, and the byte counts.

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bz2/parallel_bz2.h"
#include "filelist/md5.h"
#include "filelist/temporary_suffix.h"
#include "platform/files.h"
#include "platform/process.h"
#include "signing/sha256.h"
#include "update/background_record.h"
#include "update/file_placement.h"
#include "update/kept_list.h"
#include "update/link_estimate.h"
#include "update/list_names.h"
#include "update/resume_record.h"

namespace orvalis::update {

// The shared HTTP handle and what the last request said.
struct HttpSession {
  // Made when the job starts and freed by its final steps.
  CURL* http = nullptr;
  std::string url;
  // Where objects come from: the settings' mirror of this index, or the update address past the
  // last (object_sources).
  size_t source = 0;
  size_t mirrors = 0;  // how many the settings give
  bool OnMirror() const { return source < mirrors; }
  // How long a request may go without a byte (the job's setting, taken by PrepareRequest).
  int stallSeconds = 30;
  // Why the last request failed, in words: set by a callback that aborted it, or libcurl's
  // own description. Empty before a request.
  std::u16string failureReason;
  char curlError[CURL_ERROR_SIZE] = {};
  // What the link carries while a request waits, learnt from every request.
  LinkEstimate link;
};

// The body of the list request, and the status of its answer ("404 Not Found").
struct ListBody {
  std::string listStream;
  std::string listStatusText;
  // What the answers of the list and of its signature said that a later start can ask about.
  AnswerValidators listValidators;
  AnswerValidators signatureValidators;
  // Each was the kept copy (the server answered that it did not change).
  bool listWasKept = false;
  bool signatureWasKept = false;
};

// What the accepted list's signature vouched for.
struct SignedListState {
  // The list was signed by a trusted key: every file must match its SHA-256 too.
  bool signedList = false;
  // The publication number of the accepted signed list.
  uint64_t publication = 0;
};

// The file transfer's place: `current` indexes `currentList`, the work list being fetched.
struct WorkCursor {
  WorkList* currentList = nullptr;
  size_t current = 0;
  // The entry whose data is being transferred, or nullptr before any file transfer.
  const File* Current() const {
    return currentList != nullptr && current < currentList->size() ? &(*currentList)[current]
                                                                   : nullptr;
  }
};

// The decoder of file replies, and where the current reply stands: the total bar's `received`
// was `replyStart` when it began, and it begins at object byte `replyOffset` (the kept part of a
// continued download). Its workers give way to the thread that feeds them, which receives,
// writes and hashes: fed at once, they never wait for their next block.
struct ReplyDecoding {
  explicit ReplyDecoding(int workers) : decoder(workers, platform::LowerThreadPriority) {}
  bz2::ParallelBz2Decoder decoder;
  int64_t replyStart = 0;
  int64_t replyOffset = 0;
};

// The file being written and where files go.
struct FileOutput {
  // The digests of the file being written; its SHA-256 when the entry gives one (a signed list).
  filelist::Md5 md5;
  signing::Sha256 sha256;
  // The file being written, under its temporary name until it is whole and verified.
  platform::ReplacementFile file;
  // The files this job put in place (never the launcher), for the record of placed files.
  FileSet placedFiles;
  // The data of the current entry is unpacked and checked but not written: its path was refused.
  bool discarding = false;
  // Bytes of the current entry's content written so far.
  int64_t fileWritten = 0;
  // The file being fetched is the new launcher: the status line says "Updating the launcher…".
  bool updatingLauncher = false;
  // False once a downloaded file could not be put in place in this job's download: it did not
  // match its digest, its path was refused, or the rename failed.
  bool allFilesPlaced = true;
  // The bare name of the running launcher, whose download goes to name + ".new"; empty when the
  // launcher file is replaced in place.
  std::u16string launcherName;
  // Temporary names are the final path followed by this suffix (chosen against the list).
  std::string temporarySuffix = filelist::kDefaultTemporarySuffix;
  // Where the job may write; set when the job starts.
  InstallationBounds installation;
  // Files a mirror sent that did not match the list, not yet fetched from the next source.
  WorkList mismatchedOnMirror;
};

// A large file's own request, which a later attempt may continue where it broke.
struct LargeFileState {
  // The kept part it asked to continue (a Range request), if any.
  std::optional<ResumeRecord> plan;
  // What its record says: the reply's validators, the entry's digests, the last boundary whose
  // output is written (hasBoundary).
  ResumeRecord record;
  bool hasBoundary = false;
  // The reply could not continue the kept part: the file is fetched again from its start.
  bool restart = false;
  // When its record was last written (performance-counter ticks), and the boundary it holds.
  int64_t lastRecordTick = 0;
  uint64_t recordedBit = UINT64_MAX;
  // The record being written while the reply goes on.
  BackgroundRecord background;
  // What the reply's header said.
  long status = 0;
  std::string contentRange;
  int64_t contentLength = -1;
};

// Byte counts and the progress clock (performance-counter ticks).
struct ByteCounters {
  // Where the current file's stream began, on the total bar.
  int64_t fileStartReceived = 0;
  int64_t received = 0;
  int64_t totalSize = 0;
  int64_t receivedAtLastTick = 0;
  int64_t lastTick = 0;
  int64_t nowTick = 0;
  int64_t tickFrequency = 0;
};

}  // namespace orvalis::update
