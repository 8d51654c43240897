// libFuzzer's entry: every input is decoded by libbz2 and by ours, all at once and in pieces,
// and any difference in what they accept or in the bytes they give stops the run with the input
// kept (scripts/fuzz).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bz2_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A few bytes can stand for many megabytes of runs: compared up to 4 MiB.
  const std::string difference = orvalis::test::DifferenceFromLibbz2(data, size, size_t{4} << 20);
  if (!difference.empty()) {
    std::fprintf(stderr, "our decoder and libbz2 differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
