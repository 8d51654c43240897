#pragma once
// One-shot bzip2 compression of a buffer, and the stop for failures that valid input cannot
// cause.

#include <cstddef>
#include <string>

namespace orvalis::bz2 {

// One bzip2 stream of `length` bytes of `data`. A compression failure is a fatal internal error.
std::string Bz2Compress(const char* data, size_t length, int blockSize100k, int verbosity,
                        int workFactor);

// libbz2 failed where valid input cannot make it fail (it could not start, or refused a buffer
// it was given room for): the program stops with a message on standard error.
[[noreturn]] void FatalInternalError(const char* what);

}  // namespace orvalis::bz2
