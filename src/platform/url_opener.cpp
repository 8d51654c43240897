/*
 * Sends an address to the plugged-in opener when there is one, otherwise to the desktop. OpenUrl
 * lets only web addresses through, while OpenFile makes a URI of the path and does nothing when
 * that fails.
 */
#include "platform/url_opener.h"

#include <mutex>

#include "platform/desktop_handler.h"
#include "platform/text.h"

namespace orvalis::platform {
namespace {

std::mutex gMutex;
std::function<bool(const std::string&)> gOpener;

// Hands `uri` to the plugged-in opener, or to the desktop: true when a program took it.
bool Open(const std::string& uri) {
  std::function<bool(const std::string&)> opener;
  {
    std::lock_guard lock(gMutex);
    // Copied so that the opener runs without the lock held; it may then call SetUrlOpener itself
    // without a deadlock.
    opener = gOpener;
  }
  return opener ? opener(uri) : desktop::Open(uri);
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  const auto startsWith = [&](std::string_view prefix) {
    // substr stops at the end of a short address, whose length then differs from the prefix.
    return SameIgnoringAsciiCase(std::string_view(url).substr(0, prefix.size()), prefix);
  };
  return startsWith("http://") || startsWith("https://");
}

bool OpenUrl(const std::string& url) { return IsWebAddress(url) && Open(url); }

void OpenFile(const std::string& path) {
  const std::string uri = desktop::FileUri(path);
  if (!uri.empty()) Open(uri);
}

void SetUrlOpener(std::function<bool(const std::string& url)> opener) {
  std::lock_guard lock(gMutex);
  gOpener = std::move(opener);
}

}  // namespace orvalis::platform
