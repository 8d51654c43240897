#include "update/http_request.h"

#include <algorithm>

#include "filelist/path_text.h"
#include "platform/text.h"
#include "update/job_settings.h"
#include "update/path_warning.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

std::u16string WithSlashes(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

struct ProgressTarget {
  TransferState& transfer;
  bool (*whileWaiting)(TransferState& transfer);
};

// libcurl's progress callback, called often during a transfer and about once a second while
// nothing arrives: a non-zero result aborts the request.
int AbortWhenStopped(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& target = *static_cast<ProgressTarget*>(data);
  if (target.transfer.StopRequested()) return 1;
  return target.whileWaiting != nullptr && !target.whileWaiting(target.transfer) ? 1 : 0;
}

}  // namespace

std::string Escape(std::string_view bytes) {
  char* escaped = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  if (escaped == nullptr) throw std::bad_alloc();
  std::string text(escaped);
  curl_free(escaped);
  return text;
}

std::string ListUrl(const std::u16string& address) {
  return platform::Utf16ToUtf8(address) + "files.xml";
}

std::string LauncherUrl(const std::u16string& address, const std::u16string& path) {
  return platform::Utf16ToUtf8(address) +
         Escape(platform::Utf16ToUtf8(WithSlashes(path) + u".bz2"));
}

std::string LargeFileUrl(const std::u16string& address, const std::u16string& path) {
  std::string url = platform::Utf16ToUtf8(address) +
                    Escape(filelist::PathToUtf8(WithSlashes(path), ShowTooLongWarning)) + ".bz2";
  for (size_t at = url.find("%2F"); at != std::string::npos; at = url.find("%2F", at + 1)) {
    url.replace(at, 3, "/");
  }
  return url;
}

std::string BatchUrl(const std::u16string& address) {
  return platform::Utf16ToUtf8(address) + "download.php";
}

void PrepareRequest(CURL* handle, const JobSettings& settings, TransferState& transfer,
                    curl_write_callback write) {
  curl_easy_setopt(handle, CURLOPT_URL, transfer.url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Only the web's own protocols, for the address and for any redirect: an ftp:// or file://
  // address is refused at once instead of being tried.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A server that sends nothing for this long has stalled: the request fails with libcurl's
  // reason instead of holding the job forever.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallSeconds));
  if (settings.noVerifyPeer) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.noVerifyHost) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
}

CURLcode PerformRequest(TransferState& transfer, CURL* handle,
                        bool (*whileWaiting)(TransferState& transfer)) {
  ProgressTarget target{transfer, whileWaiting};
  transfer.failureReason.clear();
  transfer.curlError[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.curlError);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &target);
  const CURLcode result = curl_easy_perform(handle);
  if (transfer.StopRequested()) throw JobStopped();
  if (result != CURLE_OK && transfer.failureReason.empty()) {
    transfer.failureReason = platform::Utf8ToUtf16(
        transfer.curlError[0] != '\0' ? transfer.curlError : curl_easy_strerror(result));
  }
  return result;
}

}  // namespace orvalis::update
