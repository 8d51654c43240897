#pragma once
// How requests to the update server are formed: their addresses and the options that every
// request shares.

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filelist/file_record.h"
#include "filelist/path_text.h"

namespace orvalis::update {

struct JobSettings;
struct HttpSession;
struct TransferState;

inline constexpr char kUserAgent[] = "UpdateAgent";
using filelist::kSingleFileThreshold;

// Percent-encodes every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" (upper-case hex digits).
std::string Escape(std::string_view bytes);

// address + "files.xml".
std::string ListUrl(const std::u16string& address);
// address + the whole path with "/" separators and ".bz2", percent-encoded ("/" as "%2F").
std::string LauncherUrl(const std::u16string& address, const std::u16string& path);
// address + the encoded path + ".bz2", with every "%2F" turned back into "/". A path too long
// for a request is cut, after `onTooLong` was told.
std::string LargeFileUrl(const std::u16string& address, const std::u16string& path,
                         const filelist::TooLongHandler& onTooLong);
// address + "download.php".
std::string BatchUrl(const std::u16string& address);

// The value of the header line `line` when it is the header `lowerName` (a lower-case name,
// matched in any case), without the spaces around it; nothing for another header.
std::optional<std::string> HeaderLineValue(std::string_view line, std::string_view lowerName);
// The status code of a status line ("HTTP/1.1 206 Partial Content" gives 206; 0 when it holds
// none); nothing for a line that is no status line. Each answer starts with one: a "100
// Continue" is followed by the real answer's.
std::optional<long> StatusLineCode(std::string_view line);

// Sets `handle` up for a request to session.url with the options every request shares: the
// user agent, http and https only (redirects too), the stall limit of the settings, TLS
// verification as the settings say (on unless a flag turns a check off; the
// extra CA file, if any, trusted beside the system store). The caller sets what takes the
// reply's body.
void PrepareRequest(CURL* handle, const JobSettings& settings, HttpSession& session);

// Runs the request that `handle` is set up for. The job's stop request aborts it promptly, even
// while no data flows. Throws JobStopped when the job was asked to stop; otherwise returns
// libcurl's result, and after a failure the transfer's failureReason says why. `whileWaiting`,
// when given, runs on the request's thread often during the transfer and about once a second
// while nothing arrives; false from it aborts the request.
CURLcode PerformRequest(TransferState& transfer, CURL* handle,
                        const std::function<bool()>& whileWaiting = {});

}  // namespace orvalis::update
