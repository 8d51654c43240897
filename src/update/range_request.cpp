/*
 * Runs one GET and gathers its status, Content-Range and body in a HeldReply. libcurl hands header
 * lines to HeldHeader and body pieces to HeldBody; both reach the reply through the HeldRequest
 * that FetchHeld sets as their user data, and both work inside the transfer's RunCallback.
 */
#include "update/range_request.h"

#include "update/http_request.h"
#include "update/transfer_state.h"

namespace orvalis::update {
namespace {

// Lives in FetchHeld's frame and only borrows what it refers to.
struct HeldRequest {
  TransferState& transfer;
  HeldReply& reply;
  size_t limit;
  const std::function<void(size_t)>& onBytes;
};

size_t HeldHeader(char* data, size_t size, size_t count, void* userData) {
  auto& request = *static_cast<HeldRequest*>(userData);
  const std::string_view line(data, size * count);
  return request.transfer.RunCallback([&] {
    if (const std::optional<long> status = StatusLineCode(line)) {
      // A new answer (after a "100 Continue", say): forget what an earlier one said.
      request.reply.status = *status;
      request.reply.contentRange.clear();
    } else if (auto range = HeaderLineValue(line, "content-range")) {
      request.reply.contentRange = std::move(*range);
    }
    return line.size();
  });
}

size_t HeldBody(char* data, size_t size, size_t count, void* userData) {
  auto& request = *static_cast<HeldRequest*>(userData);
  const size_t length = size * count;
  return request.transfer.RunCallback([&]() -> size_t {
    // A body of exactly `limit` bytes is still accepted; the check comes before the append, so the
    // held body never exceeds the limit.
    if (request.reply.body.size() + length > request.limit) {
      request.reply.tooLong = true;
      request.transfer.session.failureReason = u"The server sent more than was asked for.";
      // Taking fewer bytes than were offered makes libcurl abort the transfer with a write error.
      return 0;
    }
    request.reply.body.append(data, length);
    if (request.onBytes) request.onBytes(length);
    return length;
  });
}

}  // namespace

HeldReply FetchHeld(const JobSettings& settings, TransferState& transfer, CURL* handle,
                    const std::string& url, const std::string& range, size_t limit,
                    const std::function<void(size_t)>& onBytes) {
  HeldReply reply;
  HeldRequest request{transfer, reply, limit, onBytes};
  // Clears the options of the handle's previous request, such as its range, but keeps its open
  // connections.
  curl_easy_reset(handle);
  transfer.session.url = url;
  PrepareRequest(handle, settings, transfer.session);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, HeldHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &request);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, HeldBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
  if (!range.empty()) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  reply.result = PerformRequest(transfer, handle);
  return reply;
}

std::string ContentRangeOf(int64_t first, int64_t last, int64_t length) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(length);
}

}  // namespace orvalis::update
