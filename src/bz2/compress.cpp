/*
 * Compresses a whole buffer in one libbz2 call, into a string sized for the worst case, and ends
 * the process if that call fails.
 */
#include "bz2/compress.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>

namespace orvalis::bz2 {

std::string Bz2Compress(const char* data, size_t length, int blockSize100k, int verbosity,
                        int workFactor) {
  // libbz2's own bound for the worst case: 1 % more than the input, and 600 bytes.
  auto destLength = static_cast<unsigned>(static_cast<double>(length) * 1.01 + 1) + 600;
  std::string dest(destLength, '\0');
  const int result =
      BZ2_bzBuffToBuffCompress(dest.data(), &destLength, const_cast<char*>(data),
                               static_cast<unsigned>(length), blockSize100k, verbosity, workFactor);
  if (result != BZ_OK) FatalInternalError("BZ2_bzBuffToBuffCompress failed");
  // destLength went in as the room available and came back as the bytes written, so the unused
  // tail is cut off.
  dest.resize(destLength);
  return dest;
}

void FatalInternalError(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

}  // namespace orvalis::bz2
