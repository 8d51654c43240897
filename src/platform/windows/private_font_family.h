#pragma once
// The faces registered by AddPrivateFont, as GDI must be asked for them: a font file added from
// memory is known by the family its name table gives, whatever face the program calls it.

#include <string>

namespace orvalis::platform {

// The family that `face` was registered for, or `face` itself when it was not.
std::string PrivateFontFamily(const std::string& face);

}  // namespace orvalis::platform
