// The buttons and the bars. A button's face lies a few pixels inside its picture, so that the
// glow of the pointer-over state fits, and has rounded corners, so that the corners stay fully
// transparent. Pressed faces are darker and their content one pixel lower and to the right;
// disabled faces are grey and dim.

#include <cmath>

#include "art.h"

namespace orvalis::skinart {
namespace {

// The colours of one button look: DrawFace runs its gradient from top to bottom and strokes the
// border, while the ink is left for the caption or glyph the caller draws afterwards.
struct Face {
  Rgb top, bottom, border, ink;
};

// Picks the palette by state. The warm flag has no effect on Disabled, so both kinds of button
// turn the same grey.
Face FaceFor(State state, bool warm) {
  const Face normal = warm ? Face{Hex(0xd2692c), Hex(0x7e2c10), Hex(0xf2c474), Hex(0xfbead0)}
                           : Face{Hex(0x7d5a2c), Hex(0x3e2a14), Hex(0xc79a56), Hex(0xf3e2c0)};
  switch (state) {
    case State::Normal:
      return normal;
    case State::Over:
      return warm ? Face{Hex(0xf08a3e), Hex(0xa2401a), Hex(0xffe0a0), Hex(0xfff4e0)}
                  : Face{Hex(0xa57a3e), Hex(0x5a3e1e), Hex(0xf0c87e), Hex(0xfff0d4)};
    case State::Down:
      return warm ? Face{Hex(0x92400f), Hex(0x5a1c08), Hex(0xc89a5a), Hex(0xe8d4b4)}
                  : Face{Hex(0x56401e), Hex(0x2a1c0c), Hex(0x9a7a46), Hex(0xd8c8a8)};
    case State::Disabled:
      return {Hex(0x4a474c), Hex(0x2c2a2e), Hex(0x6a666c), Hex(0x8c888e)};
  }
  // Reached only when the value is none of the four enumerators.
  return normal;
}

// The face: a glow around it when the pointer is over it, the gradient, a highlight on its
// upper half and the border.
void DrawFace(cairo_t* cr, double x, double y, double width, double height, double radius,
              const Face& face, State state) {
  if (state == State::Over) {
    // The rings are filled from the widest to the narrowest with alpha 0.16, 0.32 and 0.48, and
    // each also covers the area of the next. Just outside the face all three add up to about 0.70,
    // at the outer edge only 0.16 is left. The glow reaches 3 pixels beyond the face, which is the
    // inset DrawActionButton keeps free.
    for (int ring = 3; ring >= 1; --ring) {
      RoundedRect(cr, x - ring, y - ring, width + 2 * ring, height + 2 * ring, radius + ring);
      SetColour(cr, Hex(0xffc870), 0.16 * (4 - ring));
      cairo_fill(cr);
    }
  }
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, y, 0, y + height);
  cairo_pattern_add_color_stop_rgb(fill, 0, face.top.r, face.top.g, face.top.b);
  cairo_pattern_add_color_stop_rgb(fill, 1, face.bottom.r, face.bottom.g, face.bottom.b);
  RoundedRect(cr, x, y, width, height, radius);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  // The context holds its own reference to the pattern while it is the source, so ours can go at
  // once.
  cairo_pattern_destroy(fill);

  // The highlight has faded to nothing at y + height / 2, but its rectangle ends 2 pixels lower,
  // so its bottom edge cannot show as a line. A disabled face gets none and stays flat.
  if (state != State::Disabled) {
    cairo_pattern_t* shine = cairo_pattern_create_linear(0, y, 0, y + height / 2);
    cairo_pattern_add_color_stop_rgba(shine, 0, 1, 0.95, 0.85, state == State::Down ? 0.08 : 0.22);
    cairo_pattern_add_color_stop_rgba(shine, 1, 1, 0.95, 0.85, 0);
    RoundedRect(cr, x + 2, y + 2, width - 4, height / 2, radius - 2);
    cairo_set_source(cr, shine);
    cairo_fill(cr);
    cairo_pattern_destroy(shine);
  }
  // The inset is half the line width of 1.5, so the outer edge of the stroke falls exactly on the
  // edge of the face and not outside it.
  RoundedRect(cr, x + 0.75, y + 0.75, width - 1.5, height - 1.5, radius);
  SetColour(cr, face.border, state == State::Disabled ? 0.6 : 0.95);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

// The offset of a face's content in a state: pressed content moves one pixel down and right.
double Shift(State state) { return state == State::Down ? 1 : 0; }

// Draws the text twice, first as a dark copy a little down and to the right, then in the ink
// colour on top. The order matters, as the shadow would otherwise darken the letters.
void DrawCaption(cairo_t* cr, const std::string& caption, double pixels, double cx, double cy,
                 Rgb ink) {
  SetColour(cr, Hex(0x1a0c04), 0.6);
  CentredText(cr, caption, pixels, true, cx + 1, cy + 1.5);
  SetColour(cr, ink);
  CentredText(cr, caption, pixels, true, cx, cy);
}

// Draws a glyph in a square of side `size` around (cx, cy); its coordinates are fractions of the
// half side h, with y growing downwards. Lines are a seventh of the size but at least 1.5 pixels:
// size 14 gives 2, size 8 gives 1.5. The line width, cap and join stay set in the context
// afterwards.
void DrawGlyph(cairo_t* cr, Glyph glyph, double cx, double cy, double size, Rgb ink) {
  SetColour(cr, ink);
  cairo_set_line_width(cr, std::max(1.5, size / 7));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const double h = size / 2;
  switch (glyph) {
    case Glyph::Close:
      cairo_move_to(cr, cx - h * 0.6, cy - h * 0.6);
      cairo_line_to(cr, cx + h * 0.6, cy + h * 0.6);
      cairo_move_to(cr, cx + h * 0.6, cy - h * 0.6);
      cairo_line_to(cr, cx - h * 0.6, cy + h * 0.6);
      cairo_stroke(cr);
      break;
    case Glyph::Minimise:
      cairo_move_to(cr, cx - h * 0.6, cy + h * 0.45);
      cairo_line_to(cr, cx + h * 0.6, cy + h * 0.45);
      cairo_stroke(cr);
      break;
    case Glyph::Speech:  // a speech bubble
      RoundedRect(cr, cx - h, cy - h * 0.75, 2 * h, h * 1.3, h * 0.4);
      cairo_move_to(cr, cx - h * 0.4, cy + h * 0.5);
      cairo_line_to(cr, cx - h * 0.65, cy + h);
      cairo_line_to(cr, cx + h * 0.05, cy + h * 0.5);
      cairo_fill(cr);
      break;
    case Glyph::Play:  // a play triangle
      cairo_move_to(cr, cx - h * 0.55, cy - h * 0.75);
      cairo_line_to(cr, cx + h * 0.8, cy);
      cairo_line_to(cr, cx - h * 0.55, cy + h * 0.75);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::Plane:  // a paper plane
      cairo_move_to(cr, cx - h, cy - h * 0.05);
      cairo_line_to(cr, cx + h, cy - h * 0.8);
      cairo_line_to(cr, cx + h * 0.35, cy + h * 0.85);
      cairo_line_to(cr, cx - h * 0.1, cy + h * 0.2);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Glyph::Gear:
      // Eight teeth, 45 degrees apart, each a separate line from the rim at 0.55 h out to 0.9 h.
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        cairo_move_to(cr, cx + h * 0.55 * std::cos(a), cy + h * 0.55 * std::sin(a));
        cairo_line_to(cr, cx + h * 0.9 * std::cos(a), cy + h * 0.9 * std::sin(a));
      }
      // Stroking empties the path. With the last tooth still in it, cairo_arc would add a line
      // from the end of that tooth to the start of the circle.
      cairo_stroke(cr);
      cairo_arc(cr, cx, cy, h * 0.55, 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    // Nothing to draw: DrawIconButton sends this case to DrawCaption instead.
    case Glyph::Text:
      break;
  }
}

}  // namespace

// All sizes follow from the canvas. At a height of 56 the face is 50 high, its corner radius 15
// and its caption 21 pixels; the radius stops growing at 22. Only the caption takes the pressed
// shift, the face stays where it is.
void DrawActionButton(Canvas& canvas, const std::string& caption, State state, bool warm) {
  cairo_t* cr = canvas.cr();
  const double inset = 3, width = canvas.width() - 2 * inset, height = canvas.height() - 2 * inset;
  const Face face = FaceFor(state, warm);
  DrawFace(cr, inset, inset, width, height, std::min(height * 0.3, 22.0), face, state);
  const double shift = Shift(state);
  DrawCaption(cr, caption, height * 0.42, canvas.width() / 2.0 + shift,
              canvas.height() / 2.0 + shift, face.ink);
}

void DrawLinkButton(Canvas& canvas, const std::string& caption, bool over) {
  cairo_t* cr = canvas.cr();
  // The faintest face: invisible, yet a click between the letters still lands on the button.
  cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / 255);
  // 1/255 is the smallest alpha an 8-bit channel can hold; less would round to fully transparent.
  // As the colour is black, WritePng does not take these pixels for white.
  cairo_paint(cr);
  const double cx = canvas.width() / 2.0, cy = canvas.height() / 2.0;
  if (over) {
    SetColour(cr, Hex(0xffb84a), 0.35);
    // Four copies, each one pixel off in one direction, form a halo; the caption itself must come
    // after them to stay sharp.
    for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      CentredText(cr, caption, 12, true, cx + dx, cy + dy);
    }
  }
  SetColour(cr, over ? Hex(0xffe2a6) : Hex(0xc9b38a));
  CentredText(cr, caption, 12, true, cx, cy);
}

// The face is drawn as Normal whether or not the language is current, so there is no glow to make
// room for and an inset of 1 is enough. The current language differs by its bronze palette, the
// underline, and a caption raised one pixel to keep clear of that line.
void DrawLanguageButton(Canvas& canvas, const std::string& caption, bool current) {
  cairo_t* cr = canvas.cr();
  const double width = canvas.width() - 2, height = canvas.height() - 2;
  const Face face = current ? FaceFor(State::Normal, false)
                            : Face{Hex(0x2e2934), Hex(0x1c1820), Hex(0x5e5466), Hex(0xa69eae)};
  DrawFace(cr, 1, 1, width, height, 7, face, State::Normal);
  DrawCaption(cr, caption, 13, canvas.width() / 2.0, canvas.height() / 2.0 - (current ? 1 : 0),
              face.ink);
  if (current) {  // the current language is underlined in gold
    SetColour(cr, Hex(0xffd27a));
    cairo_rectangle(cr, canvas.width() / 2.0 - 9, canvas.height() - 6, 18, 2);
    cairo_fill(cr);
  }
}

// The caption is used only with Glyph::Text. A 24 × 24 canvas gives an inset of 2, a face of 20, a
// corner radius of 6 and a glyph of 12; below a height of 20 the inset drops to 1 to save room for
// the content.
void DrawIconButton(Canvas& canvas, Glyph glyph, State state, const std::string& caption) {
  cairo_t* cr = canvas.cr();
  const double inset = canvas.height() >= 20 ? 2 : 1;
  const double width = canvas.width() - 2 * inset, height = canvas.height() - 2 * inset;
  // Disabled shares the grey of the large buttons; the other states have a violet palette of their
  // own.
  const Face face = state == State::Disabled
                        ? FaceFor(state, false)
                        : Face{state == State::Over   ? Hex(0x4a3e5e)
                               : state == State::Down ? Hex(0x18131f)
                                                      : Hex(0x2f2740),
                               state == State::Down ? Hex(0x0c0910) : Hex(0x17121f),
                               state == State::Over ? Hex(0xf0c87e) : Hex(0x9a7a46),
                               state == State::Over ? Hex(0xffe6b0) : Hex(0xd9c39a)};
  DrawFace(cr, inset, inset, width, height, std::min(height * 0.3, 8.0), face, state);
  const double shift = Shift(state);
  const double cx = canvas.width() / 2.0 + shift, cy = canvas.height() / 2.0 + shift;
  if (glyph == Glyph::Text) {
    DrawCaption(cr, caption, height * 0.7, cx, cy, face.ink);
  } else {
    DrawGlyph(cr, glyph, cx, cy, std::min(width, height) * 0.6, face.ink);
  }
}

void DrawTrack(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  const double w = canvas.width(), h = canvas.height();
  const double radius = std::min(h / 2, 6.0);
  RoundedRect(cr, 0, 0, w, h, radius);
  cairo_pattern_t* well = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(well, 0, 0.03, 0.02, 0.04);
  cairo_pattern_add_color_stop_rgb(well, 1, 0.10, 0.08, 0.12);
  cairo_set_source(cr, well);
  cairo_fill(cr);
  cairo_pattern_destroy(well);
  // Low tracks get no frame. DrawFill tests the same height to choose its inset, so the two limits
  // have to change together.
  if (h >= 12) {
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    SetColour(cr, Hex(0x7a5e34));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

// Leaves a margin for the track to show around the fill: at height 14 the inset is 3 and the fill
// 8 high with radius 4, at height 8 the inset is 1 and the fill 6 high with radius 3. The gradient
// runs only downwards, so the columns between the rounded ends are alike.
void DrawFill(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  const double w = canvas.width(), h = canvas.height();
  const double inset = h >= 12 ? 3 : 1;
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, inset, 0, h - inset);
  cairo_pattern_add_color_stop_rgb(fill, 0, 1.0, 0.80, 0.42);
  cairo_pattern_add_color_stop_rgb(fill, 0.45, 0.93, 0.56, 0.20);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.60, 0.26, 0.08);
  RoundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, std::min((h - 2 * inset) / 2, 4.0));
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
}

void DrawPeak(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  const double w = canvas.width(), h = canvas.height();
  // A bright glint: a soft oval for a wide peak, a hot line for a narrow one.
  cairo_pattern_t* glint = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
  cairo_pattern_add_color_stop_rgba(glint, 0, 1.0, 0.97, 0.85, 1.0);
  // The gradient ends at half the width, and cairo extends its last stop beyond that. Up to 8
  // pixels wide, that stop has alpha 0.9, so the line stays bright to its top and bottom; a wider
  // peak fades to nothing there.
  cairo_pattern_add_color_stop_rgba(glint, 0.6, 1.0, 0.85, 0.5, w > 8 ? 0.55 : 1.0);
  cairo_pattern_add_color_stop_rgba(glint, 1, 1.0, 0.75, 0.35, w > 8 ? 0.0 : 0.9);
  cairo_set_source(cr, glint);
  cairo_paint(cr);
  cairo_pattern_destroy(glint);
}

}  // namespace orvalis::skinart
