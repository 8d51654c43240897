#include "platform/url_opener.h"

#include <gio/gio.h>

#include <mutex>

namespace orvalis::platform {
namespace {

std::mutex gMutex;
std::function<void(const std::string&)> gOpener;

bool IsWebAddress(const std::string& url) {
  const auto startsWith = [&](const char* prefix) {
    return g_ascii_strncasecmp(url.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

bool OpenUrl(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  std::function<void(const std::string&)> opener;
  {
    std::lock_guard lock(gMutex);
    opener = gOpener;
  }
  if (opener) {
    opener(url);
    return true;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
  return true;
}

void SetUrlOpener(std::function<void(const std::string& url)> opener) {
  std::lock_guard lock(gMutex);
  gOpener = std::move(opener);
}

}  // namespace orvalis::platform
