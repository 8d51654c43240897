#include "update/list_request.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/process.h"
#include "platform/text.h"
#include "signing/list_signature.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/progress.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

// "256 MiB", "4 KiB": a limit in binary units.
std::string SizeLimitText(size_t bytes) {
  return bytes >= (size_t{1} << 20) ? std::to_string(bytes >> 20) + " MiB"
                                    : std::to_string(bytes >> 10) + " KiB";
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request headers of `ask`: the kept answer's validators, or a demand that caches check.
HeaderList AskHeaders(ListAsk ask, const std::optional<AnswerValidators>& kept) {
  HeaderList headers(nullptr, curl_slist_free_all);
  const auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    headers.release();
    headers.reset(grown);
  };
  if (ask == ListAsk::kAfresh) {
    add("Cache-Control: no-cache");
    add("Pragma: no-cache");
  } else if (kept) {
    if (!kept->etag.empty()) add("If-None-Match: " + kept->etag);
    if (!kept->lastModified.empty()) add("If-Modified-Since: " + kept->lastModified);
  }
  return headers;
}

// GETs transfer.session.url whole into `body`, refused past `limit` bytes; the answer's status in
// `status`, and its validators in `validators`. Asked only if it changed since the answer kept as
// `keptName`, when there is one: an answer 304 then gives the kept body and validators, with
// status 200. False when the request failed.
bool FetchWhole(const JobSettings& settings, TransferState& transfer, std::string& body,
                size_t limit, const char* name, long& status, ListAsk ask, const char* keptName,
                AnswerValidators& validators, bool& wasKept) {
  wasKept = false;
  const std::optional<AnswerValidators> kept = KeptValidators(settings.folder, keptName);
  body.clear();
  WholeBodyRequest request{transfer, body, limit, name, {}};
  transfer.list.listStatusText.clear();
  PrepareRequest(transfer.session.http, settings, transfer.session);
  const HeaderList headers = AskHeaders(ask, kept);
  curl_easy_setopt(transfer.session.http, CURLOPT_HTTPHEADER, headers.get());
  // The list is text that gzip makes 3 to 4 times smaller, digests and all: every encoding
  // this libcurl unpacks is welcome (the size limit holds for what it unpacks to).
  curl_easy_setopt(transfer.session.http, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(transfer.session.http, CURLOPT_WRITEFUNCTION, ListWriteCallback);
  curl_easy_setopt(transfer.session.http, CURLOPT_WRITEDATA, &request);
  curl_easy_setopt(transfer.session.http, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(transfer.session.http, CURLOPT_HEADERDATA, &request);

  transfer.display.SetSpeedText(u"");
  transfer.display.Apply();
  transfer.bytes.lastTick = platform::QueryPerformanceCounter();
  const CURLcode result = PerformRequest(transfer, transfer.session.http);
  status = 0;
  curl_easy_getinfo(transfer.session.http, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(transfer.session.http);
  validators = request.validators;
  if (result == CURLE_OK && status == 304 && kept && ask == ListAsk::kIfChanged) {
    std::optional<std::string> keptBody = KeptBody(settings.folder, keptName);
    if (keptBody) {
      body = std::move(*keptBody);
      validators = *kept;
      status = 200;
      wasKept = true;
    }
  }
  return result == CURLE_OK;
}

// An error page, a redirect or an empty answer is no list, whatever its body holds.
bool RefuseAnswer(HttpSession& session, const ListBody& list) {
  session.failureReason =
      platform::Utf8ToUtf16(session.url + ": the server answered " + list.listStatusText);
  return false;
}

}  // namespace

size_t HeaderCallback(char* line, size_t size, size_t count, void* userData) {
  auto& request = *static_cast<WholeBodyRequest*>(userData);
  TransferState& transfer = request.transfer;
  return transfer.RunCallback([&] {
    const std::string_view header(line, size * count);
    if (auto etag = HeaderLineValue(header, "etag")) request.validators.etag = *etag;
    if (auto modified = HeaderLineValue(header, "last-modified")) {
      request.validators.lastModified = *modified;
    }
    // "HTTP/1.1 404 Not Found": the code and its words, and the validators, are the last
    // answer's (after redirects or "100 Continue").
    if (header.substr(0, 5) == "HTTP/") {
      request.validators = AnswerValidators();
      const size_t code = header.find(' ');
      const size_t end = header.find_last_not_of("\r\n");
      if (code != std::string_view::npos && end != std::string_view::npos && end > code) {
        transfer.list.listStatusText = std::string(header.substr(code + 1, end - code));
      }
    }
    if (header.find("Content-Length:") != std::string_view::npos) {
      const std::string value(header.substr(header.find(':') + 1));
      char* end = nullptr;
      const long long length = std::strtoll(value.c_str(), &end, 10);
      // A value that is no number leaves the bars as they are.
      if (end != value.c_str()) {
        // The body is held whole; knowing its length spares copies while it grows. The
        // announced length is the server's word only: what is reserved for it is capped, and
        // the buffer grows with what really arrives.
        if (length > 0) {
          request.into.reserve(static_cast<size_t>(std::min<long long>(length, kListReserveCap)));
        }
        transfer.display.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(
            length);
        transfer.display.Apply();
      }
    }
    return size * count;
  });
}

size_t ListWriteCallback(char* data, size_t size, size_t count, void* userData) {
  auto& request = *static_cast<WholeBodyRequest*>(userData);
  TransferState& transfer = request.transfer;
  JobDisplay& display = transfer.display;
  return transfer.RunCallback([&]() -> size_t {
    if (transfer.StopRequested()) return 0;
    std::string& body = request.into;
    if (size * count > request.limit - body.size()) {
      transfer.session.failureReason =
          platform::Utf8ToUtf16(transfer.session.url + ": the " + request.name +
                                " is larger than " + SizeLimitText(request.limit));
      return 0;
    }
    // Small bodies grow as strings do; one that grows past kListReserveCap takes its whole cap
    // at once, so that it never holds its old and its new copy together (pages it never fills
    // are never touched, and cost no memory).
    const size_t needed = body.size() + size * count;
    if (needed > body.capacity() && needed > static_cast<size_t>(kListReserveCap)) {
      body.reserve(request.limit);
    }
    body.append(data, size * count);
    const auto length = static_cast<int64_t>(body.size());
    display.SetFilePosition(length).SetTotalPosition(length);
    display.SetSizeText(ListSizeText(length, display.ShownTotalMax(), SizeWordsOf(display)));
    transfer.bytes.nowTick = platform::QueryPerformanceCounter();
    display.SetSpeedText(SpeedText(Speed(length, transfer.bytes.nowTick - transfer.bytes.lastTick,
                                         transfer.bytes.tickFrequency)));
    display.Apply();
    return size * count;
  });
}

bool FetchList(const JobSettings& settings, TransferState& transfer, ListAsk ask) {
  transfer.session.url = ListUrl(settings.address);
  long status = 0;
  if (!FetchWhole(settings, transfer, transfer.list.listStream, kMaxListSize, "list", status, ask,
                  kKeptListName, transfer.list.listValidators, transfer.list.listWasKept)) {
    return false;
  }
  return status == 200 || RefuseAnswer(transfer.session, transfer.list);
}

bool FetchListSignature(const JobSettings& settings, TransferState& transfer, ListAsk ask,
                        std::optional<std::string>& signature) {
  transfer.session.url = ListUrl(settings.address) + ".sig";
  std::string body;
  long status = 0;
  signature.reset();
  if (!FetchWhole(settings, transfer, body, signing::kMaxSignatureSize, "signature", status, ask,
                  kKeptSignatureName, transfer.list.signatureValidators,
                  transfer.list.signatureWasKept)) {
    return false;
  }
  if (status == 404) return true;
  if (status != 200) return RefuseAnswer(transfer.session, transfer.list);
  signature = std::move(body);
  return true;
}

void KeepAcceptedList(const JobSettings& settings, TransferState& transfer,
                      const std::optional<std::string>& signature) {
  // What came from the kept copies is kept already.
  if (!transfer.list.listWasKept) {
    KeepAnswer(settings.folder, kKeptListName, transfer.list.listValidators,
               transfer.list.listStream, transfer.output);
  }
  if (!signature || !transfer.list.signatureWasKept) {
    KeepAnswer(settings.folder, kKeptSignatureName,
               signature ? transfer.list.signatureValidators : AnswerValidators(),
               signature.value_or(""), transfer.output);
  }
}

}  // namespace orvalis::update
