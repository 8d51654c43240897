#pragma once
// The interface font: every language block's font entry ("<resource>|<face>") names a raw-data
// resource holding a font file, registered for this process under the face the labels use.

#include <string>

#include "platform/resources.h"
#include "platform/string_table.h"

namespace orvalis::shell {

// A language block's font entry: the resource before the first "|" (empty without one) and the
// face after it (the whole text without one).
struct FontEntry {
  std::string resource;
  std::string face;
};
FontEntry ParseFontEntry(const std::u16string& entry);

// Registers the font of the entries 0, 100, 200, ... up to the first empty or missing one. Returns
// the step that failed: "FindResource" (no such resource), "LoadResource" (it holds no bytes) or
// "AddFontMemResourceEx" (the bytes are no usable font); empty when every font is registered.
std::string RegisterInterfaceFonts(const platform::StringTable& texts,
                                   const platform::ResourceArchive& resources);

// For a step that failed, the "Failure" box captioned with it, then platform::ApplicationEnd
// with exit code 1; nothing for an empty one.
void EndOnFontFailure(const std::string& failedStep);

}  // namespace orvalis::shell
