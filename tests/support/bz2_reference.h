#pragma once
// Our decoder against libbz2 on the same bytes: the test's and the fuzzer's judge.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::test {

struct Decoded {
  int status = 0;        // BZ_STREAM_END, BZ_OK (the bytes ended first) or the error
  std::string output;    // at most the limit
  bool limited = false;  // the output reached the limit and the decoding was stopped there
};

// One stream from the start of `data`, through libbz2.
Decoded DecodeWithLibbz2(const uint8_t* data, size_t size, size_t limit);
// The same through our decoder, the bytes all at once.
Decoded DecodeWithOurs(const uint8_t* data, size_t size, size_t limit);
// The same through our sequential decoder, the bytes fed in pieces of `piece` bytes.
Decoded DecodeInPieces(const uint8_t* data, size_t size, size_t piece, size_t limit);

// True when a block magic in `input` is followed by a block marked randomised, which only
// bzip2 0.9.0 and older wrote: libbz2 takes such a block, we refuse it.
bool HasRandomisedBlock(const std::string& input);

// Empty when `ours` decoded `input` as `reference` did: the same status and, for a stream that
// ended or that the bytes ended inside, the same output (for an error, the output of either
// ends where the other's does or agrees with it as far as both go; a stopped decoding is
// compared only as far as both went; a randomised block we refuse). Otherwise, what differs.
std::string Difference(const std::string& input, const Decoded& reference, const Decoded& ours);

// Both of ours against libbz2 on `data`; empty when they agree.
std::string DifferenceFromLibbz2(const uint8_t* data, size_t size, size_t limit);

}  // namespace orvalis::test
