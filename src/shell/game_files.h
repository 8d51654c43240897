#pragma once
// The game's files that the launcher names.

namespace orvalis::shell {

// The game client that Start runs, until the player's choices name another.
inline constexpr char16_t kDefaultGamePath[] = u"system\\L2.exe";
// The player's choices, in the client folder.
inline constexpr char kChoicesFileName[] = "custom.dat";

}  // namespace orvalis::shell
