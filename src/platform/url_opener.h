#pragma once
// Opening an address with the desktop's default handler (a web browser for http and https).

#include <functional>
#include <string>

namespace orvalis::platform {

// Opens `url` with the desktop's default handler when it is an http or https address; anything
// else (an empty text, a file, another scheme) is dropped. The outcome is not reported: false
// only says that nothing was asked of the desktop.
bool OpenUrl(const std::string& url);

// Opens the file at `path` with the desktop's default handler for it; the outcome is not
// reported either.
void OpenFile(const std::string& path);

// Routes every later OpenUrl and OpenFile of an accepted address to `opener` (tests record them);
// nullptr restores the desktop's handler.
void SetUrlOpener(std::function<void(const std::string& url)> opener);

}  // namespace orvalis::platform
