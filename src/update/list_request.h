#pragma once
// The first requests of every job: the server's list "files.xml", held whole in memory, and,
// for a job that trusts a publisher's key, the list's signature.

#include <cstddef>
#include <optional>
#include <string>

#include "update/kept_list.h"

namespace orvalis::update {

// The most a list may hold. A list of a million entries is near 100 MiB; a server that sends
// more is not sending a list, and the launcher does not hold it.
inline constexpr size_t kMaxListSize = size_t{256} << 20;

// The most that a list's announced length reserves ahead of its arrival.
inline constexpr long long kListReserveCap = 16LL << 20;

struct JobSettings;
struct TransferState;

// A request whose body is held whole: where the body goes, the most it may hold, and what it is
// called when it grows past that. The data of the callbacks below.
struct WholeBodyRequest {
  TransferState& transfer;
  std::string& into;
  size_t limit;
  const char* name;             // "list", "signature"
  AnswerValidators validators;  // what the answer's header said
};

// How the list and its signature are asked for.
enum class ListAsk {
  // Only if it changed since the kept copy, when there is one.
  kIfChanged,
  // Whole, with every cache on the way asked to check with the server first: a list and a
  // signature of two publications arrived (a cache or a store in the middle of a switch).
  kAfresh,
};

// libcurl header callback of a whole-body request (`request`: the WholeBodyRequest): the status
// line is kept for the failure message, and a "Content-Length:" line sets both bars' range; the
// ETag and Last-Modified go into the request's validators.
size_t HeaderCallback(char* line, size_t size, size_t count, void* request);
// libcurl write callback of a whole-body request: keeps the body and shows its progress.
size_t ListWriteCallback(char* data, size_t size, size_t count, void* request);

// GETs the list into transfer.list.listStream on the shared handle (or takes the kept copy when
// the server answers that it did not change), showing its size and speed
// while it arrives. False when the request failed, its answer was not 200 OK or it grew past
// kMaxListSize (transfer.session.failureReason says why: "<address>: the server answered 404 Not
// Found",
// "<address>: the list is larger than 256 MiB"). Throws
// JobStopped when the job was asked to stop.
bool FetchList(const JobSettings& settings, TransferState& transfer, ListAsk ask);

// GETs "files.xml.sig" into `signature`, which stays empty when the server has none (404 Not
// Found). False, as FetchList, when the request failed, another answer came or the file grew
// past signing::kMaxSignatureSize ("<address>: the signature is larger than 4 KiB").
bool FetchListSignature(const JobSettings& settings, TransferState& transfer, ListAsk ask,
                        std::optional<std::string>& signature);

// Keeps the accepted list and its signature, as they came, for the next start to ask whether
// they changed. Throws std::runtime_error naming a file that cannot be written.
void KeepAcceptedList(const JobSettings& settings, TransferState& transfer,
                      const std::optional<std::string>& signature);

}  // namespace orvalis::update
