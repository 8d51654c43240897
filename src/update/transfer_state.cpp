/*
 * Sets up and tears down the state a job's transfers share, and turns a failed request into the
 * status line and box the user sees.
 */
#include "update/transfer_state.h"

#include "platform/message_box.h"
#include "platform/process.h"

namespace orvalis::update {

TransferState::TransferState(const platform::TThread& owner, JobDisplay& display)
    : owner(owner), display(display), decoding(platform::CPUCount()) {
  bytes.tickFrequency = platform::QueryPerformanceFrequency();
}

TransferState::~TransferState() {
  // A job ended by JobStopped skips its final steps, so a handle still held is freed here.
  if (session.http != nullptr) curl_easy_cleanup(session.http);
}

void TransferState::ShowUnableToDownload(const File* entry) const {
  // With no entry, as when the list request fails before any file transfer, the box holds the
  // failure reason alone.
  std::u16string text =
      entry != nullptr && !entry->path.empty() ? ShownPath(entry->path) + u"\n" : u"";
  display.ShowBox(text + session.failureReason, u"Unable to download...",
                  platform::MessageIcon::Error);
}

void TransferState::ReportFailedRequest() { ReportFailedRequest(Current()); }

void TransferState::ReportFailedRequest(const File* entry) {
  display.SetStatusIndex(StatusIndex(TextId::kUpdateFailed));
  ShowUnableToDownload(entry);
  display.SetStatusText(display.Text(TextId::kUpdateFailed));
  display.Apply();
}

}  // namespace orvalis::update
