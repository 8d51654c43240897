#include "update/pack_download.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/object_sources.h"
#include "update/stream_writer.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

// What the answer's header said.
struct PackAnswer {
  long status = 0;
  std::string contentRange;
};

size_t PackHeader(char* line, size_t size, size_t count, void* data) {
  auto& answer = *static_cast<PackAnswer*>(data);
  const std::string_view header(line, size * count);
  if (const auto code = StatusLineCode(header)) {
    answer = PackAnswer();
    answer.status = *code;
  }
  if (auto range = HeaderLineValue(header, "content-range")) answer.contentRange = *range;
  return size * count;
}

// A byte span of a pack's range, counted from the range's first byte.
struct Span {
  int64_t begin, end;
};

// A batch's hooks, for a reply that must hold exactly the asked bytes of the pack. Only the
// entries' spans go on to the decoder: what lies between them is dropped.
class PackRunReply : public StreamedFiles {
 public:
  PackRunReply(const PackAnswer& answer, std::string expected, std::vector<Span> entries)
      : answer_(answer), expected_(std::move(expected)), entries_(std::move(entries)) {}
  bool BeginReply(TransferState& transfer) override {
    if (answer_.status != 206 || answer_.contentRange.rfind(expected_, 0) != 0) {
      transfer.session.failureReason =
          answer_.status == 206 || answer_.status == 200
              ? u"the server did not send the part of the pack that was asked for"
              : u"the server answered " + platform::Widen(std::to_string(answer_.status));
      return false;
    }
    return StreamedFiles::BeginReply(transfer);
  }
  bool ForEachEntryPart(const char* data, size_t n,
                        const std::function<bool(const char*, size_t)>& take) override {
    const int64_t start = seen_;
    seen_ += static_cast<int64_t>(n);
    for (; next_ < entries_.size(); ++next_) {
      const Span& span = entries_[next_];
      if (span.begin >= seen_) return true;
      const int64_t from = std::max(span.begin, start);
      const int64_t to = std::min(span.end, seen_);
      if (from < to && !take(data + (from - start), static_cast<size_t>(to - from))) return false;
      if (span.end > seen_) return true;  // it goes on in the next piece
    }
    return true;
  }

 private:
  const PackAnswer& answer_;
  std::string expected_;
  std::vector<Span> entries_;
  size_t next_ = 0;
  int64_t seen_ = 0;
};

// Whether `next` lies in the same pack as `entry`, after it, within `gap` bytes of its end.
bool FollowsInPack(const File& entry, const File& next, int64_t gap) {
  const int64_t end = entry.packOffset + entry.size;
  return entry.pack == next.pack && next.packOffset >= end && next.packOffset - end <= gap;
}

// The cursor on another work list for a while, and back where it was afterwards.
class CursorOn {
 public:
  CursorOn(TransferState& transfer, WorkList& list)
      : transfer_(transfer), list_(transfer.cursor.currentList), at_(transfer.cursor.current) {
    transfer_.cursor.currentList = &list;
    transfer_.cursor.current = 0;
  }
  ~CursorOn() {
    transfer_.cursor.currentList = list_;
    transfer_.cursor.current = at_;
  }
  CursorOn(const CursorOn&) = delete;
  CursorOn& operator=(const CursorOn&) = delete;

 private:
  TransferState& transfer_;
  WorkList* list_;
  size_t at_;
};

// Fetches one run (entries in the order of one pack, close enough that the bytes between them
// are fetched and dropped, and a terminator), from the current source and then, after a failure
// there, from the next ones. Entries that no source brought go to `left`, with the status line
// saying why.
std::optional<JobOutcome> FetchRun(const JobSettings& settings, TransferState& transfer,
                                   WorkList& run, WorkList& left) {
  const CursorOn cursor(transfer, run);
  const size_t end = run.size() - 1;
  CURL* http = transfer.session.http;
  while (transfer.cursor.current < end) {
    const File& from = run[transfer.cursor.current];
    const File& last = run[end - 1];
    const std::string first = std::to_string(from.packOffset);
    const std::string final = std::to_string(last.packOffset + last.size - 1);
    const std::string range = first + "-" + final;
    transfer.session.url = PackUrl(settings, transfer.session, from);
    curl_easy_reset(http);
    PrepareRequest(http, settings, transfer.session);
    PackAnswer answer;
    curl_easy_setopt(http, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(http, CURLOPT_HEADERFUNCTION, PackHeader);
    curl_easy_setopt(http, CURLOPT_HEADERDATA, &answer);
    // The entries' spans, those back to back joined: the decoder parts the streams itself.
    std::vector<Span> entries;
    for (size_t i = transfer.cursor.current; i < end; ++i) {
      const Span span{run[i].packOffset - from.packOffset,
                      run[i].packOffset - from.packOffset + run[i].size};
      if (!entries.empty() && entries.back().end == span.begin) {
        entries.back().end = span.end;
      } else {
        entries.push_back(span);
      }
    }
    PackRunReply hooks(answer, "bytes " + range + "/", std::move(entries));
    const FileReply reply = PerformFileRequest(transfer, http, hooks);
    curl_easy_reset(http);
    if (reply.refusedBySignature) return JobOutcome::Of(JobOutcome::Kind::Refused);
    if (transfer.cursor.current >= end) break;
    // The reply broke off, or was no part of the pack: what arrived of the current file goes.
    DropCurrentFile(transfer.output, transfer.bytes, transfer.display);
    if (reply.result == CURLE_OK) transfer.session.failureReason = kReplyEndedEarly;
    if (TakeNextSource(settings, transfer.session, transfer.display)) continue;
    transfer.display.SetStatusText(platform::Utf8ToUtf16(transfer.session.url) + u": " +
                                   transfer.session.failureReason +
                                   u"; fetching the rest through download.php");
    transfer.display.Apply();
    left.insert(left.end(), run.begin() + static_cast<std::ptrdiff_t>(transfer.cursor.current),
                run.begin() + static_cast<std::ptrdiff_t>(end));
    break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<JobOutcome> FetchFromPacks(const JobSettings& settings, TransferState& transfer,
                                         WorkList& staleSet) {
  const size_t first = transfer.cursor.current;
  const size_t terminator = staleSet.size() - 1;
  WorkList packed, unpacked;
  for (size_t i = first; i < terminator; ++i) {
    (staleSet[i].pack ? packed : unpacked).push_back(staleSet[i]);
  }
  if (packed.empty()) return std::nullopt;
  WorkList left;
  bool toBatches = false;
  while (!packed.empty() && !toBatches) {
    // In the packs' order: the work list's order of paths need not be the publisher's.
    std::stable_sort(packed.begin(), packed.end(), [](const File& a, const File& b) {
      return a.pack != b.pack ? *a.pack < *b.pack : a.packOffset < b.packOffset;
    });
    for (size_t begin = 0, end = 0; begin < packed.size(); begin = end) {
      const int64_t gap = transfer.session.link.BytesPerWait();
      for (end = begin + 1;
           end < packed.size() && FollowsInPack(packed[end - 1], packed[end], gap);) {
        ++end;
      }
      WorkList run(packed.begin() + static_cast<std::ptrdiff_t>(begin),
                   packed.begin() + static_cast<std::ptrdiff_t>(end));
      run.emplace_back();
      if (auto ended = FetchRun(settings, transfer, run, left)) return ended;
    }
    // Files a mirror sent that did not match: once more, from the next source.
    packed = std::move(transfer.output.mismatchedOnMirror);
    transfer.output.mismatchedOnMirror.clear();
    if (!packed.empty()) {
      transfer.session.failureReason = kMirrorMismatch;
      toBatches = !TakeNextSource(settings, transfer.session, transfer.display);
    }
  }
  left.insert(left.end(), packed.begin(), packed.end());
  staleSet.resize(first);
  staleSet.insert(staleSet.end(), left.begin(), left.end());
  staleSet.insert(staleSet.end(), unpacked.begin(), unpacked.end());
  staleSet.emplace_back();
  return std::nullopt;
}

}  // namespace orvalis::update
