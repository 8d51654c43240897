#pragma once
// The painters of the skin: each draws one kind of picture into a canvas of the picture's size.

#include <string>

#include "canvas.h"

namespace orvalis::skinart {

enum class State { Normal, Over, Down, Disabled };

// The window's background, 1252 × 916: the silhouette with its shadow, the scene, the wordmark
// and the control band.
void DrawBackground(Canvas& canvas);

// A large captioned button (Start, Full check) in one of its states; `warm` picks the play
// colours over the quieter bronze.
void DrawActionButton(Canvas& canvas, const std::string& caption, State state, bool warm);

// A text link (Website, Account, Shop): the caption on a face that still takes clicks.
void DrawLinkButton(Canvas& canvas, const std::string& caption, bool over);

// A language button, marked when its language is the current one.
void DrawLanguageButton(Canvas& canvas, const std::string& caption, bool current);

enum class Glyph { Close, Minimise, Speech, Play, Plane, Gear, Text };
// A small button with a glyph (or, for Glyph::Text, the caption).
void DrawIconButton(Canvas& canvas, Glyph glyph, State state, const std::string& caption = "");

// The progress bars: the framed track, the fill, and the bright peak at the fill's end.
void DrawTrack(Canvas& canvas);
void DrawFill(Canvas& canvas);
void DrawPeak(Canvas& canvas);

}  // namespace orvalis::skinart
