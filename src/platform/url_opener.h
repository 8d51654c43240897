#pragma once
// Opening an address with the desktop's default handler (a web browser for http and https).

#include <functional>
#include <string>

namespace orvalis::platform {

// True when `url` starts with http:// or https:// (in any case): the only addresses the launcher
// fetches, shows or hands to a browser.
bool IsWebAddress(const std::string& url);

// Opens `url` with the desktop's default handler when it is an http or https address. False
// when nothing opened it: the address is not one (an empty text, a file, another scheme), or
// the desktop has no program for it.
bool OpenUrl(const std::string& url);

// Opens the file at `path` with the desktop's default handler for it; the outcome is not
// reported either.
void OpenFile(const std::string& path);

// Routes every later OpenUrl and OpenFile of an accepted address to `opener` (tests record them);
// its result stands for whether a program took the address. nullptr restores the desktop's
// handler.
void SetUrlOpener(std::function<bool(const std::string& url)> opener);

}  // namespace orvalis::platform
