/*
 * Converts the mirror list between its resource form and a list of addresses. Reading and writing
 * share one check, so an address refused on one side is refused on the other.
 */
#include "shell/mirrors.h"

#include <sstream>
#include <stdexcept>

#include "platform/text.h"
#include "platform/url_opener.h"

namespace orvalis::shell {

std::string MirrorProblem(const std::string& address) {
  if (!platform::IsWebAddress(address)) {
    return "a mirror's address must start with http:// or https://: " + address;
  }
  // Tested second because back() needs a text that is not empty, which the scheme test has to
  // establish.
  if (address.back() != '/') return "a mirror's address must end with \"/\": " + address;
  return "";
}

std::vector<std::u16string> ReadMirrors(const platform::ResourceArchive& archive) {
  const auto data = archive.Find(platform::ResourceType::RawData, kMirrorsResourceName);
  std::vector<std::u16string> mirrors;
  // No resource is a normal case and gives an empty list; a bad line throws.
  if (!data) return mirrors;
  std::istringstream lines(*data);
  // The break after the last address makes no extra line, but a blank line between addresses is
  // read as an empty address and refused.
  for (std::string line; std::getline(lines, line);) {
    if (const std::string problem = MirrorProblem(line); !problem.empty()) {
      throw std::runtime_error("The launcher's mirrors are damaged (" + problem +
                               "). Bind them again with packsmith settings.");
    }
    mirrors.push_back(platform::Utf8ToUtf16(line));
  }
  return mirrors;
}

// The check runs before an address is added, and one bad address throws away the whole result.
std::string MirrorsData(const std::vector<std::string>& addresses) {
  std::string data;
  for (const std::string& address : addresses) {
    if (const std::string problem = MirrorProblem(address); !problem.empty()) {
      throw std::runtime_error(problem);
    }
    data += address + "\n";
  }
  return data;
}

}  // namespace orvalis::shell
