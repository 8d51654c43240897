/*
 * Decides whether a fetched update list may be used and remembers the highest publication this
 * installation has accepted. AcceptList comes first: it checks the list body in
 * transfer.list.listStream and leaves its result in transfer.signature. RecordAcceptedList needs
 * that result and the entries read from the list, and it raises the stored number.
 * HighestPublication reads the number back as the floor for the next job's check.
 */
#include "update/signed_list.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "filelist/path_text.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "signing/list_signature.h"
#include "update/job_settings.h"
#include "update/list_request.h"
#include "update/retry.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

using signing::ListVerdict;

// Reader and writer both build the path here, so the number is looked for where it was stored.
std::string PublicationPath(const std::u16string& folder) {
  return platform::LauncherFolder() + LocalPath(filelist::FolderPart(folder)) +
         kPublicationFileName;
}

// highestSeen matters to the kOlder text alone: publication 416 against a stored 417 ends in
// "(publication 416 < 417)".
std::u16string RefusalText(const signing::ListCheck& check, uint64_t highestSeen) {
  switch (check.verdict) {
    case ListVerdict::kNotSigned:
      return u"The update list is not signed";
    case ListVerdict::kDamaged:
      return u"The update list's signature is damaged";
    case ListVerdict::kUnknownKey:
      return u"The update list is signed by an unknown key";
    case ListVerdict::kMismatch:
      return u"The update list does not match its signature";
    case ListVerdict::kExpired:
      return u"The update list expired on " +
             platform::Widen(signing::UtcText(check.signature.expires.value_or(0)));
    case ListVerdict::kOlder:
      return platform::Widen(
          "The update list is older than the one this game already has (publication " +
          std::to_string(check.signature.publication) + " < " + std::to_string(highestSeen) + ")");
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a verdict is added.
    case ListVerdict::kGood:
      break;
  }
  return u"";
}

// The box, then status text 3.
void Refuse(JobDisplay& display, const std::u16string& text) {
  display.ShowBox(text, kRefusedCaption, platform::MessageIcon::Error);
  display.SetStatus(TextId::kUpdateFailed);
  display.Apply();
}

}  // namespace

uint64_t HighestPublication(const std::u16string& folder) {
  const std::string path = PublicationPath(folder);
  if (!platform::FileExists(path)) return 0;
  // The record is a number of at most 19 digits and a line end; only that much is read.
  const std::string text = platform::ReadFileStart(path, 24);
  // "417\n" gives end 3 and digits "417". Without a line end the result is npos, and substr then
  // takes the whole text.
  const size_t end = text.find_first_not_of("0123456789");
  const std::string digits = text.substr(0, end);
  // A record that is no number counts as none: the next signed list writes it again.
  if (digits.empty() || digits.size() > 19) return 0;
  // Nineteen digits stay below 2^64 (about 1.8e19), so stoull cannot throw out_of_range here;
  // twenty digits could.
  return std::stoull(digits);
}

std::optional<JobOutcome> AcceptList(const JobSettings& settings, TransferState& transfer) {
  // Cleared before any return, so a job that stops early or has no keys never carries an earlier
  // acceptance into RecordAcceptedList.
  transfer.signature.signedList = false;
  if (settings.trustedKeys.empty()) {
    KeepAcceptedList(settings, transfer, std::nullopt);
    return std::nullopt;
  }
  const uint64_t highestSeen = HighestPublication(settings.folder);
  std::optional<std::string> signature;
  signing::ListCheck check;
  // Two rounds at most. The first checks the body already in listStream and fetches just the
  // signature; the second fetches both.
  for (ListAsk ask : {ListAsk::kIfChanged, ListAsk::kAfresh}) {
    if (ask == ListAsk::kAfresh) {
      // A list and a signature of two publications: a cache or a store in the middle of a
      // switch. Both once more, a moment later, through caches told to ask the server.
      PauseQuietly(transfer, std::chrono::milliseconds(settings.firstRetryPauseMs));
      if (!FetchList(settings, transfer, ask)) {
        transfer.ReportFailedRequest();
        return JobOutcome::FailedBy(JobOutcome::Failure::ListRequest);
      }
    }
    if (!FetchListSignature(settings, transfer, ask, signature)) {
      transfer.ReportFailedRequest();
      return JobOutcome::FailedBy(JobOutcome::Failure::ListRequest);
    }
    check = signing::CheckList(transfer.list.listStream, signature, settings.trustedKeys,
                               static_cast<int64_t>(std::time(nullptr)), highestSeen);
    // Only a mismatch earns the second round. Other verdicts are final at once, and a second
    // mismatch leaves the loop to be refused below.
    if (check.verdict != ListVerdict::kMismatch) break;
  }
  if (check.verdict != ListVerdict::kGood) {
    Refuse(transfer.display, RefusalText(check, highestSeen));
    return JobOutcome::Of(JobOutcome::Kind::Refused);
  }
  transfer.signature.signedList = true;
  transfer.signature.publication = check.signature.publication;
  KeepAcceptedList(settings, transfer, signature);
  return std::nullopt;
}

std::optional<JobOutcome> RecordAcceptedList(const JobSettings& settings,
                                             const SignedListState& signature, FileOutput& output,
                                             JobDisplay& display, const WorkList& files,
                                             const File& self) {
  if (!signature.signedList) return std::nullopt;
  const auto refuseUnhashed = [&](const File& entry) {
    Refuse(display, ShownPath(entry.path) + u": the signed list gives no SHA-256 for this file");
    return JobOutcome::Of(JobOutcome::Kind::Refused);
  };
  // An empty path means there is no self entry to check. These digest checks precede the write, so
  // a list refused here leaves the stored number unchanged.
  if (!self.path.empty() && !self.sha256) return refuseUnhashed(self);
  for (const File& entry : files) {
    if (!entry.sha256) return refuseUnhashed(entry);
  }
  // The stored number only rises: with 417 on disk, 416 and 417 return here and 418 is written.
  if (signature.publication <= HighestPublication(settings.folder)) return std::nullopt;
  const std::string path = PublicationPath(settings.folder);
  platform::ForceDirectories(LocalFolderOf(path));
  if (!output.installation.Contains(LocalFolderOf(path))) {
    throw std::runtime_error("Cannot create file \"" + path +
                             "\". Its folder leads outside the game folder.");
  }
  try {
    platform::WriteWholeFile(path, std::to_string(signature.publication) + "\n", 0644,
                             output.temporarySuffix);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + error.what());
  }
  return std::nullopt;
}

// PlaceFinishedFile abandons the temporary file before calling this, so the old file stays. Its
// kRefused result, not this function, stops the reply.
void RefuseFileContent(FileOutput& output, JobDisplay& display, const File& entry) {
  output.allFilesPlaced = false;
  Refuse(display, ShownPath(entry.path) + u": its content does not match the signed list");
}

}  // namespace orvalis::update
