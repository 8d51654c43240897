/*
 * Passes URIs to the desktop's default application through GIO, and makes such URIs from file
 * paths.
 */
#include "platform/desktop_handler.h"

#include <gio/gio.h>

namespace orvalis::platform::desktop {

bool Open(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
  g_clear_error(&error);
  return false;
}

// Needs an absolute path: GLib refuses a relative one, which gives "" here.
std::string FileUri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return "";
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace orvalis::platform::desktop
