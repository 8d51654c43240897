#pragma once
// The layout both launcher windows are built from: the window itself and its 27 controls, in
// layout order (later graphic controls are drawn above earlier ones; the panel lies above all).
// Coordinates are client pixels; controls at x 1322 and beyond lie outside the client area and
// are never seen.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvalis::shell {

enum class ControlKind { Image, ProgressBar, ImageButton, Label, Panel };

// Where an image button's pictures come from.
enum class PictureSource {
  None,    // no pictures
  Pack,    // assigned from the image pack by the language (see the localisation)
  Layout,  // skin art carried with the layout
};

enum class TextAlign { Left, Right };

// How a label's glyph edges are smoothed.
enum class FontQuality { ClearType, Antialiased };

struct ControlLayout {
  const char* name;
  ControlKind kind;
  int left, top, width, height;
  int tag;
  bool enabled = true;
  bool visible = true;
  // Image buttons.
  PictureSource pictures = PictureSource::None;
  bool handCursor = false;
  uint32_t interval = 0;  // animation interval in ms; 0: the button's default
  // Progress bars.
  int64_t max = 0;
  int64_t position = 0;
  int peakOffsetX = 0;
  // Labels and the panel.
  const char* caption = "";
  const char* fontFace = "";
  int fontHeight = 0;   // negative: character height in pixels
  uint32_t colour = 0;  // 0xRRGGBB
  TextAlign align = TextAlign::Left;
  bool autoSize = false;  // sized to its text
  FontQuality quality = FontQuality::ClearType;
  const char* onClick = "";  // the name of the click handler, empty for none
};

struct FormLayout {
  const char* caption;
  int clientWidth, clientHeight;
  const char* defaultFontFace;
  int defaultFontHeight;
};

inline constexpr FormLayout kMainFormWindow = {"Orvalis", 1252, 916, "Tahoma", -11};

inline constexpr size_t kMainFormControlCount = 27;
extern const std::array<ControlLayout, kMainFormControlCount> kMainFormControls;

// The control of that name, or nullptr.
const ControlLayout* FindControl(const char* name);

}  // namespace orvalis::shell
