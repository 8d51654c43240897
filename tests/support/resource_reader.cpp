// Prints the raw data resource 1 that is appended to this very program, or "none": shows that a
// program with an archive appended still runs and finds its own resources.

#include <cstdio>

#include "platform/resources.h"

int main() {
  using orvalis::platform::ResourceArchive;
  using orvalis::platform::ResourceType;
  const auto data = ResourceArchive::Own().Find(ResourceType::RawData, 1);
  std::printf("%s\n", data ? data->c_str() : "none");
  return 0;
}
