#include "update/http_request.h"

#include <algorithm>

#include "platform/text.h"
#include "update/downloader_thread.h"
#include "update/path_text.h"

namespace orvalis::update {
namespace {

std::u16string WithSlashes(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

struct ProgressTarget {
  TDownloaderThread& job;
  bool (*whileWaiting)(TDownloaderThread& job);
};

// libcurl's progress callback, called often during a transfer and about once a second while
// nothing arrives: a non-zero result aborts the request.
int AbortWhenStopped(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& target = *static_cast<ProgressTarget*>(data);
  if (target.job.StopRequested()) return 1;
  return target.whileWaiting != nullptr && !target.whileWaiting(target.job) ? 1 : 0;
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
  std::string url = platform::Utf16ToUtf8(address) + Escape(PathToUtf8(WithSlashes(path))) + ".bz2";
  for (size_t at = url.find("%2F"); at != std::string::npos; at = url.find("%2F", at + 1)) {
    url.replace(at, 3, "/");
  }
  return url;
}

std::string BatchUrl(const std::u16string& address) {
  return platform::Utf16ToUtf8(address) + "download.php";
}

CURLcode PerformRequest(TDownloaderThread& job, CURL* handle,
                        bool (*whileWaiting)(TDownloaderThread& job)) {
  ProgressTarget target{job, whileWaiting};
  job.failureReason.clear();
  job.curlError[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, job.curlError);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &target);
  const CURLcode result = curl_easy_perform(handle);
  if (job.StopRequested()) throw JobStopped();
  if (result != CURLE_OK && job.failureReason.empty()) {
    job.failureReason = platform::Utf8ToUtf16(
        job.curlError[0] != '\0' ? job.curlError : curl_easy_strerror(result));
  }
  return result;
}

void SetVerificationOptions(CURL* handle, const TDownloaderThread& job) {
  if (job.noVerifyPeer) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (job.noVerifyHost) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  if (!job.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, job.caFile.c_str());
}

}  // namespace orvalis::update
