#pragma once
// The state of a job's transfers, inside the engine: the parts of transfer_parts.h, with the
// job's thread (whose stop request ends requests) and its display.

#include <new>
#include <string>

#include "platform/text.h"
#include "platform/thread.h"
#include "update/job_display.h"
#include "update/transfer_parts.h"

namespace orvalis::update {

// Raised on the job thread when a request ended because the job was asked to stop; the job
// then ends quietly, without boxes or final steps.
struct JobStopped {};

struct TransferState {
  // `owner`: the job's thread, whose stop request ends requests; `display`: where transfers
  // show their progress. Both outlive the state.
  TransferState(const platform::TThread& owner, JobDisplay& display);
  ~TransferState();
  TransferState(const TransferState&) = delete;
  TransferState& operator=(const TransferState&) = delete;

  bool StopRequested() const { return owner.Terminated(); }
  // The entry whose data is being transferred, or nullptr before any file transfer.
  const File* Current() const { return cursor.Current(); }

  // The "Unable to download..." box: the path of `entry` (when there is one) and why the request
  // failed.
  void ShowUnableToDownload(const File* entry) const;
  // Status index 3, the "Unable to download..." box about `entry` (the current one by default),
  // status text 3, Apply.
  void ReportFailedRequest();
  void ReportFailedRequest(const File* entry);

  // Runs the body of a libcurl callback. An error it raises must not unwind through libcurl's
  // C code: it becomes the request's failure reason, and the callback returns 0, which makes
  // the request fail the normal way.
  template <typename Body>
  size_t RunCallback(Body&& body) noexcept {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      session.failureReason = u"Out of memory";
    } catch (const std::exception& error) {
      session.failureReason = platform::Utf8ToUtf16(error.what());
    }
    output.file.Abandon();
    return 0;
  }

  const platform::TThread& owner;
  JobDisplay& display;
  HttpSession session;
  ListBody list;
  SignedListState signature;
  WorkCursor cursor;
  ReplyDecoding decoding;
  FileOutput output;
  LargeFileState large;
  ByteCounters bytes;
};

// Points the transfer's `current` at the first entry of `list` while it lives, and at nothing
// afterwards, so that the job never keeps a position in a list that is gone.
class CurrentListScope {
 public:
  CurrentListScope(TransferState& transfer, WorkList& list) : transfer_(transfer) {
    transfer_.cursor.currentList = &list;
    transfer_.cursor.current = 0;
  }
  ~CurrentListScope() { transfer_.cursor.currentList = nullptr; }
  CurrentListScope(const CurrentListScope&) = delete;
  CurrentListScope& operator=(const CurrentListScope&) = delete;

 private:
  TransferState& transfer_;
};

}  // namespace orvalis::update
