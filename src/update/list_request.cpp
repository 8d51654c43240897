#include "update/list_request.h"

#include "platform/process.h"
#include "platform/text.h"
#include "signing/list_signature.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/progress.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

// GETs transfer.url whole into `body`, refused past `limit` bytes; the answer's status in
// `status`. False when the request failed.
bool FetchWhole(const JobSettings& settings, TransferState& transfer, std::string& body,
                size_t limit, const char* name, long& status) {
  body.clear();
  const TransferState::WholeBody list = transfer.whole;
  transfer.whole = {&body, limit, name};
  transfer.listStatusText.clear();
  PrepareRequest(transfer.http, settings, transfer, ListWriteCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERDATA, &transfer);

  transfer.display.SetSpeedText(u"");
  transfer.display.Apply();
  transfer.lastTick = platform::QueryPerformanceCounter();
  const CURLcode result = PerformRequest(transfer, transfer.http);
  status = 0;
  curl_easy_getinfo(transfer.http, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(transfer.http);
  transfer.whole = list;
  return result == CURLE_OK;
}

// An error page, a redirect or an empty answer is no list, whatever its body holds.
bool RefuseAnswer(TransferState& transfer) {
  transfer.failureReason =
      platform::Utf8ToUtf16(transfer.url + ": the server answered " + transfer.listStatusText);
  return false;
}

}  // namespace

bool FetchList(const JobSettings& settings, TransferState& transfer) {
  transfer.url = ListUrl(settings.address);
  long status = 0;
  if (!FetchWhole(settings, transfer, transfer.listStream, kMaxListSize, "list", status)) {
    return false;
  }
  return status == 200 || RefuseAnswer(transfer);
}

bool FetchListSignature(const JobSettings& settings, TransferState& transfer,
                        std::optional<std::string>& signature) {
  transfer.url = ListUrl(settings.address) + ".sig";
  std::string body;
  long status = 0;
  signature.reset();
  if (!FetchWhole(settings, transfer, body, signing::kMaxSignatureSize, "signature", status)) {
    return false;
  }
  if (status == 404) return true;
  if (status != 200) return RefuseAnswer(transfer);
  signature = std::move(body);
  return true;
}

}  // namespace orvalis::update
