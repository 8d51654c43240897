#pragma once
// The desktop's default handler for an address, which OpenUrl and OpenFile hand their address
// to unless a test plugged in its own opener. The system's part of platform/url_opener.h.

#include <string>

namespace orvalis::platform::desktop {

// Hands `uri` to the program the desktop opens it with; true when one took it.
bool Open(const std::string& uri);
// The file: address of `path`, or an empty text when it cannot be written as one.
std::string FileUri(const std::string& path);

}  // namespace orvalis::platform::desktop
