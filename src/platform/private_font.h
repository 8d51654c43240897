#pragma once
// A font carried by the program, registered for this process only: the desktop's other
// programs never see it, and it goes when the process ends.

#include <string>
#include <string_view>

namespace orvalis::platform {

// Registers the font file `bytes` and makes the face name `face` resolve to it, whatever family
// the file itself names. False when fontconfig cannot use the bytes as a font. Call before any
// text is laid out (a toolkit's font map reads the configuration once).
bool AddPrivateFont(std::string_view bytes, const std::string& face);

}  // namespace orvalis::platform
