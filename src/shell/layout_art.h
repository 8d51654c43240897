#pragma once
// The skin art carried with the layout: Close, Minimise, the social buttons, the hidden
// buttons and both bars take their pictures from the launcher's raw-data resources named
// "<control>.<picture>" (for example "CloseBtn.OverPict" or "total_progress.Peak").

#include <map>
#include <string>

#include "platform/resources.h"
#include "shell/main_form_controls.h"
#include "ui/png_image.h"

namespace orvalis::shell {

// The layout's pictures that the resources carry, decoded and made drawable, by resource name.
using LayoutArt = std::map<std::string, ui::TPngImage>;

// Decodes every picture that `resources` carry for a layout control with art of its own. Any
// thread. Throws the decoder's error, naming the resource, for one that is no PNG.
LayoutArt DecodeLayoutArt(const platform::ResourceArchive& resources);

// Gives those controls their pictures from `art`; a picture it lacks stays empty.
void ApplyLayoutArt(const MainFormControls& controls, const LayoutArt& art);

}  // namespace orvalis::shell
