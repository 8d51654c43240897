#pragma once
// The box that tells the player that a path was too long and has been cut.

#include <string_view>

namespace orvalis::update {

// The "Too long: " warning about `value`; a filelist::TooLongHandler for the engine's
// conversions. Any thread: the box is shown on the main thread, and the caller waits.
void ShowTooLongWarning(std::u16string_view value);

}  // namespace orvalis::update
