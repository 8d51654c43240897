#pragma once
// The skin art carried with the layout: Close, Minimise, the social buttons, the hidden
// buttons and both bars take their pictures from the launcher's raw-data resources named
// "<control>.<picture>" (for example "CloseBtn.OverPict" or "total_progress.Peak").

#include "platform/resources.h"
#include "shell/main_form_controls.h"

namespace orvalis::shell {

// Gives every layout control with art of its own the pictures that `resources` carry for it.
// A picture the resources lack stays empty. Throws the decoder's error, naming the resource,
// for one that is no PNG.
void ApplyLayoutArt(const MainFormControls& controls, const platform::ResourceArchive& resources);

}  // namespace orvalis::shell
