#include "update/list_request.h"

#include "platform/process.h"
#include "update/http_request.h"
#include "update/job_settings.h"
#include "update/progress.h"
#include "update/transfer_state.h"

namespace orvalis::update {

bool FetchList(const JobSettings& settings, TransferState& transfer) {
  transfer.url = ListUrl(settings.address);
  transfer.listStream.clear();
  PrepareRequest(transfer.http, settings, transfer, ListWriteCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(transfer.http, CURLOPT_HEADERDATA, &transfer);

  transfer.display.SetSpeedText(u"");
  transfer.display.Apply();
  transfer.lastTick = platform::QueryPerformanceCounter();
  const CURLcode result = PerformRequest(transfer, transfer.http);
  curl_easy_reset(transfer.http);
  return result == CURLE_OK;
}

}  // namespace orvalis::update
