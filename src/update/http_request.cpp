#include "update/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "filelist/path_text.h"
#include "platform/text.h"
#include "update/job_settings.h"
#include "update/request_watch.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

std::u16string WithSlashes(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

struct ProgressTarget {
  TransferState& transfer;
  const std::function<bool()>& whileWaiting;
  RequestWatch watch;
  RequestWatch::Verdict ended = RequestWatch::Verdict::Flowing;
  // The seconds the status line's notice of a silent server shows, 0 while it shows none; and
  // the status it replaced, put back when data flows again.
  int quietShown = 0;
  std::pair<int32_t, std::u16string> replaced;
};

// Tells the player on the status line that the server has sent nothing for a while, and puts
// the status back once it sends again. A display that fails is no reason to end the request.
void ShowQuiet(ProgressTarget& target, RequestWatch::Verdict verdict) {
  JobDisplay& display = target.transfer.display;
  const int quiet = verdict == RequestWatch::Verdict::Quiet ? target.watch.QuietSeconds() : 0;
  if (quiet == target.quietShown) return;
  try {
    if (quiet == 0) {
      display.SetStatusIndex(target.replaced.first).SetStatusText(target.replaced.second);
    } else {
      if (target.quietShown == 0) target.replaced = display.LastStatus();
      const File* entry = target.transfer.Current();
      display.SetStatus(
          TextId::kNoData,
          platform::Widen(std::to_string(quiet)) + display.Text(TextId::kSeconds) +
              (entry != nullptr && !entry->path.empty() ? u": " + ShownPath(entry->path) : u""));
    }
    display.Apply();
    target.quietShown = quiet;
  } catch (const std::exception&) {
  }
}

// libcurl's progress callback, called often during a transfer and about once a second while
// nothing arrives: a non-zero result aborts the request.
int WatchProgress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& target = *static_cast<ProgressTarget*>(data);
  if (target.transfer.StopRequested()) return 1;
  const RequestWatch::Verdict verdict =
      target.watch.Observe(static_cast<int64_t>(received + sent), RequestWatch::Clock::now());
  if (verdict == RequestWatch::Verdict::Stalled || verdict == RequestWatch::Verdict::TooSlow) {
    target.ended = verdict;
    return 1;
  }
  ShowQuiet(target, verdict);
  return target.whileWaiting && !target.whileWaiting() ? 1 : 0;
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

std::string LargeFileUrl(const std::u16string& address, const std::u16string& path,
                         const filelist::TooLongHandler& onTooLong) {
  std::string url = platform::Utf16ToUtf8(address) +
                    Escape(filelist::PathToUtf8(WithSlashes(path), onTooLong)) + ".bz2";
  for (size_t at = url.find("%2F"); at != std::string::npos; at = url.find("%2F", at + 1)) {
    url.replace(at, 3, "/");
  }
  return url;
}

std::string BatchUrl(const std::u16string& address) {
  return platform::Utf16ToUtf8(address) + "download.php";
}

std::optional<std::string> HeaderLineValue(std::string_view line, std::string_view lowerName) {
  if (line.size() <= lowerName.size() || line[lowerName.size()] != ':') return std::nullopt;
  for (size_t i = 0; i < lowerName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != lowerName[i]) return std::nullopt;
  }
  line.remove_prefix(lowerName.size() + 1);
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
  return std::string(line);
}

std::optional<long> StatusLineCode(std::string_view line) {
  if (line.compare(0, 5, "HTTP/") != 0) return std::nullopt;
  long code = 0;
  const size_t space = line.find(' ');
  if (space != std::string_view::npos) {
    std::from_chars(line.data() + space + 1, line.data() + line.size(), code);
  }
  return code;
}

void PrepareRequest(CURL* handle, const JobSettings& settings, HttpSession& session) {
  curl_easy_setopt(handle, CURLOPT_URL, session.url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  // Only the web's own protocols, for the address and for any redirect: an ftp:// or file://
  // address is refused at once instead of being tried.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A server that sends nothing for this long, or too little, has stalled (PerformRequest).
  session.stallSeconds = settings.stallSeconds;
  if (settings.noVerifyPeer) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.noVerifyHost) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
}

CURLcode PerformRequest(TransferState& transfer, CURL* handle,
                        const std::function<bool()>& whileWaiting) {
  ProgressTarget target{transfer,
                        whileWaiting,
                        RequestWatch(transfer.session.stallSeconds, RequestWatch::Clock::now()),
                        RequestWatch::Verdict::Flowing,
                        0,
                        {}};
  transfer.session.failureReason.clear();
  transfer.session.curlError[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.session.curlError);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, WatchProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &target);
  CURLcode result = curl_easy_perform(handle);
  if (transfer.StopRequested()) throw JobStopped();
  if (result == CURLE_OK) transfer.session.link.Learn(handle);
  ShowQuiet(target, RequestWatch::Verdict::Flowing);
  if (target.ended != RequestWatch::Verdict::Flowing) {
    // A stall is a connection that broke: tried again as one.
    transfer.session.failureReason = target.watch.Why(target.ended);
    result = CURLE_OPERATION_TIMEDOUT;
  }
  if (result != CURLE_OK && transfer.session.failureReason.empty()) {
    transfer.session.failureReason =
        platform::Utf8ToUtf16(transfer.session.curlError[0] != '\0' ? transfer.session.curlError
                                                                    : curl_easy_strerror(result));
  }
  return result;
}

}  // namespace orvalis::update
