/*
 * Opens web addresses and local files by one route: the plugged-in opener when one is set, else
 * GLib's default program for the URI. OpenUrl lets only http and https through; OpenFile builds
 * its own URI and skips that check.
 */
#include "platform/url_opener.h"

#include <gio/gio.h>

#include <mutex>

namespace orvalis::platform {
namespace {

std::mutex gMutex;
std::function<bool(const std::string&)> gOpener;

// Hands `uri` to the plugged-in opener, or to the desktop: true when a program took it.
bool Open(const std::string& uri) {
  std::function<bool(const std::string&)> opener;
  {
    // The opener is copied under the lock and called after it, so that it may itself call
    // SetUrlOpener without a deadlock.
    std::lock_guard lock(gMutex);
    opener = gOpener;
  }
  if (opener) return opener(uri);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
  g_clear_error(&error);
  return false;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  const auto startsWith = [&](const char* prefix) {
    return g_ascii_strncasecmp(url.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
  };
  return startsWith("http://") || startsWith("https://");
}

bool OpenUrl(const std::string& url) { return IsWebAddress(url) && Open(url); }

void OpenFile(const std::string& path) {
  // GLib gives null for a relative path, which then opens nothing.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  Open(uri);
  g_free(uri);
}

void SetUrlOpener(std::function<bool(const std::string& url)> opener) {
  std::lock_guard lock(gMutex);
  gOpener = std::move(opener);
}

}  // namespace orvalis::platform
