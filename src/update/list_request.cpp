#include "update/list_request.h"

#include "platform/process.h"
#include "platform/text.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/progress.h"
#include "update/transfer_state.h"

namespace orvalis::update {

bool FetchList(const JobSettings& settings, TransferState& transfer) {
  transfer.url = ListUrl(settings.address);
  transfer.listStream.clear();
  transfer.listStatusText.clear();
  PrepareRequest(transfer.http, settings, transfer, ListWriteCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERDATA, &transfer);

  transfer.display.SetSpeedText(u"");
  transfer.display.Apply();
  transfer.lastTick = platform::QueryPerformanceCounter();
  const CURLcode result = PerformRequest(transfer, transfer.http);
  long status = 0;
  curl_easy_getinfo(transfer.http, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(transfer.http);
  if (result != CURLE_OK) return false;
  // An error page, a redirect or an empty answer is no list, whatever its body holds.
  if (status != 200) {
    transfer.failureReason =
        platform::Utf8ToUtf16(transfer.url + ": the server answered " + transfer.listStatusText);
    return false;
  }
  return true;
}

}  // namespace orvalis::update
