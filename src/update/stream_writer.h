#pragma once
// The write callback of every file request: unpacks the bzip2 streams of a reply while they
// arrive, writes each into its file, and checks each file's digest at its stream's end. What
// differs between kinds of request (a batch, the launcher, a large file continued where it
// broke) is in the request's hooks; the write path never asks which kind it serves.

#include <bzlib.h>
#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "update/list_names.h"

namespace orvalis::update {

struct ByteCounters;
struct FileOutput;
struct TransferState;
class JobDisplay;

// What a kind of file request does at the edges of its reply.
class ReplyHooks {
 public:
  virtual ~ReplyHooks() = default;
  // At the reply's first byte: opens what the reply is written into. False aborts the request,
  // after a box or with the transfer's failure reason saying why.
  virtual bool BeginReply(TransferState& transfer) = 0;
  // After output was handed on, and while the reply waits for data.
  virtual void OutputHandedOn(TransferState& transfer) { (void)transfer; }
  // Whether the stream that follows a finished one in this reply is the next entry's (a batch),
  // or the next file comes with a request of its own (a large file).
  virtual bool NextFileInThisReply() const { return true; }
  // Hands `take` the parts of a piece of the reply that are the entries' streams, in order;
  // false as soon as `take` refuses one. The whole piece, unless the reply also holds bytes
  // that are no entry's (a pack's range that spans files not asked for). The reply's first
  // byte is always an entry's.
  virtual bool ForEachEntryPart(const char* data, size_t n,
                                const std::function<bool(const char*, size_t)>& take) {
    return take(data, n);
  }
};

// Replies whose streams follow one another, each opening the next entry's file: a batch, and
// the launcher's own request.
class StreamedFiles : public ReplyHooks {
 public:
  bool BeginReply(TransferState& transfer) override;
};

// How a file request ended: libcurl's result, what its reply did, and the decoder's status.
struct FileReply {
  CURLcode result = CURLE_OK;
  // Streams that ended in this reply (the work list's cursor moved past each), and whether the
  // last of them was put in place.
  size_t filesCompleted = 0;
  bool lastFilePlaced = false;
  // A file did not match the signed list: the job ends, after the box that said so.
  bool refusedBySignature = false;
  // BZ_OK, or what the decoder met (BZ_DATA_ERROR_MAGIC: text in place of a stream).
  int decoderStatus = BZ_OK;
};

// One file request on its way: the job's transfer, the hooks of its kind, and what its reply
// has done so far. The write callback's data.
struct FileRequest {
  TransferState& transfer;
  ReplyHooks& hooks;
  FileReply reply;
};

// libcurl write callback (`request`: the FileRequest). Returns the chunk's length when taken, 0
// to abort the request (a box has told the user why, or the reply held text in place of a
// stream: see LastServerText).
size_t FileWriteCallback(char* data, size_t size, size_t count, void* request);

// The start of bytes a server sent that are not bzip2 data, as a box shows them: their first
// line, at most 200 bytes, control characters as ".".
std::u16string QuotedServerBytes(std::string_view bytes);

// The reason given when a reply ended inside a file's stream without an error.
inline constexpr char16_t kReplyEndedEarly[] =
    u"The server's reply ended before this file was complete.";
// The reason given when a reply holds more after the stream of the file it was asked for.
inline constexpr char16_t kMoreAfterFile[] = u"The server sent more after this file: ";

// The last reply chunk that was not bzip2 data, kept for the batch failure message. Never
// cleared; one per process.
std::u16string LastServerText();
void SetLastServerText(std::u16string text);

// Run when a file request has ended, whatever its outcome: hands on what the reply held (the
// streams are unpacked on other threads, a little behind the bytes). False after a box that
// says why the reply failed, or when the job was asked to stop.
bool FinishReply(FileRequest& request);

// Performs a request whose reply holds streams, then FinishReply (a failure met at the reply's
// end fails the request): `handle` gets FileWriteCallback with the request as its data. Throws
// JobStopped when the job was asked to stop.
FileReply PerformFileRequest(TransferState& transfer, CURL* handle, ReplyHooks& hooks);

// Opens the current entry's file under its temporary name beside `finalName`, restarts its
// digests and shows it on the status line. False after the box that says why it could not be
// created. A path that leads outside the installation opens nothing: its data is checked and
// dropped.
bool OpenCurrentOutput(TransferState& transfer, const std::string& finalName);
// A reply broke inside the current file, which the next request sends again from its start:
// what was written of it is dropped, and the total bar goes back to where it began. The file
// opens again when the next reply's first byte arrives.
void DropCurrentFile(FileOutput& output, ByteCounters& bytes, JobDisplay& display);

// Hashes and writes unpacked bytes of the current entry; false after the box that says why the
// write failed (the temporary file is then removed: the old file stays as it was).
bool WriteUnpacked(TransferState& transfer, const char* block, int64_t produced);
// The same, for a caller that takes the digests itself and whose bytes cannot pass the entry's
// length.
bool WriteUndigested(TransferState& transfer, const char* block, int64_t produced);

enum class Placement {
  kPlaced,
  kNotPlaced,  // its path was refused, it did not match its digest, or the rename failed
  kRefused,    // it did not match the signed list: the job ends
};

// Puts a finished file in place when its digests matched; a file that did not match, or whose
// path was refused, never replaces what was there.
Placement PlaceFinishedFile(TransferState& transfer, const File& finished, const Md5Digest& digest,
                            const signing::Sha256Digest& sha256);

// The temporary name of `entry`'s download: its output name and the job's suffix.
std::string TemporaryPathOf(const FileOutput& output, const File& entry);

// The name a download of `entry` is written to: path + ".new" when the path is exactly the
// running launcher's name, the path itself otherwise.
std::string OutputName(const File& entry, const std::u16string& launcherName);

}  // namespace orvalis::update
