#pragma once
// The box that tells the player that a path was too long and has been cut.

#include "filelist/path_text.h"

namespace orvalis::update {

class JobDisplay;

// The handler of the engine's conversions that shows the "Too long: " warning about a value on
// `display` (which outlives the handler). Any thread: the box is shown on the main thread, and
// the caller waits.
filelist::TooLongHandler TooLongWarning(const JobDisplay& display);

}  // namespace orvalis::update
