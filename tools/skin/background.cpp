// The background: a panel with rounded corners and a crest rising out of its top edge, a soft
// shadow around both, a night scene with stars, mountains, a castle and a glow above the
// horizon, the wordmark, and the dark band that carries the status line, the bar and Start.

#include <cmath>
#include <cstdint>

#include "art.h"

namespace orvalis::skinart {
namespace {

// Where the panel lies and how the scene is divided (window pixels; the layout puts the links
// at y 257, the social buttons at 630, the status line at 670, the bar at 694, Start at 756).
constexpr double kLeft = 166, kTop = 236, kWidth = 920, kHeight = 620, kRadius = 22;
constexpr double kCentreX = kLeft + kWidth / 2;
constexpr double kCrestY = 218, kCrestRadius = 44;
constexpr double kBandTop = 662;
constexpr int kShadowBlur = 9;  // three passes: a shadow about 27 px deep

// Deterministic noise: the same skin on every machine.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / static_cast<double>(1u << 24);
  }

 private:
  uint32_t state_;
};

// The silhouette: the panel and the crest's disc.
void SilhouettePath(cairo_t* cr) {
  RoundedRect(cr, kLeft, kTop, kWidth, kHeight, kRadius);
  cairo_new_sub_path(cr);
  cairo_arc(cr, kCentreX, kCrestY + kCrestRadius, kCrestRadius, 0, 2 * M_PI);
}

void Shadow(Canvas& canvas) {
  Canvas shadow(canvas.width(), canvas.height());
  cairo_t* cr = shadow.cr();
  cairo_translate(cr, 0, 6);
  SilhouettePath(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  SetColour(cr, Hex(0x000000), 0.78);
  cairo_fill(cr);
  Blur(shadow.surface(), kShadowBlur);
  cairo_set_source_surface(canvas.cr(), shadow.surface(), 0, 0);
  cairo_paint(canvas.cr());
}

void Sky(cairo_t* cr) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, kTop, 0, kBandTop);
  cairo_pattern_add_color_stop_rgb(sky, 0.0, 0.035, 0.05, 0.14);
  cairo_pattern_add_color_stop_rgb(sky, 0.45, 0.12, 0.10, 0.28);
  cairo_pattern_add_color_stop_rgb(sky, 0.8, 0.36, 0.20, 0.34);
  cairo_pattern_add_color_stop_rgb(sky, 1.0, 0.55, 0.30, 0.30);
  // The sky replaces the shadow beneath the panel; everything after it is laid over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // The glow of a sunken sun behind the mountains.
  cairo_pattern_t* glow =
      cairo_pattern_create_radial(kCentreX + 140, 600, 10, kCentreX + 140, 600, 420);
  cairo_pattern_add_color_stop_rgba(glow, 0.0, 1.0, 0.72, 0.42, 0.75);
  cairo_pattern_add_color_stop_rgba(glow, 0.35, 0.95, 0.45, 0.30, 0.30);
  cairo_pattern_add_color_stop_rgba(glow, 1.0, 0.6, 0.2, 0.3, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
}

void Stars(cairo_t* cr) {
  Random random(20261215);
  for (int i = 0; i < 220; ++i) {
    const double x = kLeft + random.Next() * kWidth;
    const double y = kTop + std::pow(random.Next(), 1.6) * 300;
    const double size = 0.5 + random.Next() * random.Next() * 1.8;
    const double brightness = 0.35 + random.Next() * 0.6;
    cairo_arc(cr, x, y, size, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0.92, 0.92, 1.0, brightness);
    cairo_fill(cr);
  }
}

// A mountain ridge across the panel: a sum of waves, filled down to the band.
void Ridge(cairo_t* cr, uint32_t seed, double base, double height, Rgb colour) {
  Random random(seed);
  const double phase[3] = {random.Next() * 6.28, random.Next() * 6.28, random.Next() * 6.28};
  cairo_move_to(cr, kLeft, kBandTop + 1);
  for (double x = kLeft; x <= kLeft + kWidth; x += 4) {
    const double t = (x - kLeft) / kWidth;
    const double wave = 0.5 * std::sin(t * 7.0 + phase[0]) + 0.3 * std::sin(t * 17.0 + phase[1]) +
                        0.2 * std::sin(t * 41.0 + phase[2]);
    cairo_line_to(cr, x, base - height * (0.5 + 0.5 * wave));
  }
  cairo_line_to(cr, kLeft + kWidth, kBandTop + 1);
  cairo_close_path(cr);
  SetColour(cr, colour);
  cairo_fill(cr);
}

// A castle on the middle ridge: towers with battlements and pointed roofs.
void Castle(cairo_t* cr) {
  const Rgb stone = Hex(0x1d1626);
  const double ground = 585;
  struct Tower {
    double x, width, height;
    bool roof;
  } towers[] = {{748, 26, 118, true},
                {780, 58, 70, false},
                {842, 30, 150, true},
                {876, 64, 82, false},
                {944, 24, 104, true}};
  SetColour(cr, stone);
  for (const Tower& t : towers) {
    cairo_rectangle(cr, t.x, ground - t.height, t.width, t.height + 40);
    if (t.roof) {
      cairo_move_to(cr, t.x - 4, ground - t.height);
      cairo_line_to(cr, t.x + t.width / 2, ground - t.height - t.width * 1.3);
      cairo_line_to(cr, t.x + t.width + 4, ground - t.height);
      cairo_close_path(cr);
    } else {
      for (double bx = t.x; bx + 6 <= t.x + t.width; bx += 12) {
        cairo_rectangle(cr, bx, ground - t.height - 7, 7, 7);
      }
    }
  }
  cairo_fill(cr);
  // Lit windows.
  SetColour(cr, Hex(0xf5b35a), 0.85);
  for (const auto& [x, y] :
       {std::pair{853.0, 470.0}, {853.0, 500.0}, {756.0, 500.0}, {900.0, 540.0}, {951.0, 520.0}}) {
    cairo_rectangle(cr, x, y, 4, 7);
  }
  cairo_fill(cr);
}

void Wordmark(cairo_t* cr) {
  constexpr double kY = 372, kSize = 92, kSpacing = 10;
  // A dark halo lifts the letters off the sky.
  cairo_save(cr);
  CentredTextPath(cr, "ORVALIS", kSize, true, kCentreX, kY + 4, kSpacing);
  SetColour(cr, Hex(0x05030a), 0.55);
  cairo_set_line_width(cr, 10);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);

  CentredTextPath(cr, "ORVALIS", kSize, true, kCentreX, kY, kSpacing);
  cairo_pattern_t* gold = cairo_pattern_create_linear(0, kY - kSize / 2, 0, kY + kSize / 2);
  cairo_pattern_add_color_stop_rgb(gold, 0.0, 1.0, 0.94, 0.72);
  cairo_pattern_add_color_stop_rgb(gold, 0.5, 0.90, 0.66, 0.28);
  cairo_pattern_add_color_stop_rgb(gold, 1.0, 0.55, 0.33, 0.10);
  cairo_set_source(cr, gold);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(gold);
  SetColour(cr, Hex(0x3a2408));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  // A thin rule with a diamond under the name.
  SetColour(cr, Hex(0xd9a441), 0.8);
  cairo_rectangle(cr, kCentreX - 170, kY + 62, 150, 1.5);
  cairo_rectangle(cr, kCentreX + 20, kY + 62, 150, 1.5);
  cairo_fill(cr);
  cairo_move_to(cr, kCentreX, kY + 55);
  cairo_line_to(cr, kCentreX + 8, kY + 63);
  cairo_line_to(cr, kCentreX, kY + 71);
  cairo_line_to(cr, kCentreX - 8, kY + 63);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The band at the bottom and the strip under the links: darker, so text reads on them.
void Bands(cairo_t* cr) {
  cairo_pattern_t* band = cairo_pattern_create_linear(0, kBandTop, 0, kTop + kHeight);
  cairo_pattern_add_color_stop_rgb(band, 0.0, 0.10, 0.075, 0.12);
  cairo_pattern_add_color_stop_rgb(band, 1.0, 0.035, 0.027, 0.05);
  cairo_set_source(cr, band);
  cairo_rectangle(cr, kLeft, kBandTop, kWidth, kTop + kHeight - kBandTop);
  cairo_fill(cr);
  cairo_pattern_destroy(band);
  SetColour(cr, Hex(0x8a6a3a));
  cairo_rectangle(cr, kLeft, kBandTop, kWidth, 2);
  cairo_fill(cr);
  SetColour(cr, Hex(0x000000), 0.5);
  cairo_rectangle(cr, kLeft, kBandTop + 2, kWidth, 2);
  cairo_fill(cr);

  cairo_pattern_t* strip = cairo_pattern_create_linear(0, kTop, 0, 292);
  cairo_pattern_add_color_stop_rgba(strip, 0.0, 0.0, 0.0, 0.0, 0.65);
  cairo_pattern_add_color_stop_rgba(strip, 0.8, 0.0, 0.0, 0.0, 0.45);
  cairo_pattern_add_color_stop_rgba(strip, 1.0, 0.0, 0.0, 0.0, 0.0);
  cairo_set_source(cr, strip);
  cairo_rectangle(cr, kLeft, kTop, kWidth, 292 - kTop);
  cairo_fill(cr);
  cairo_pattern_destroy(strip);
}

void Crest(cairo_t* cr) {
  const double cy = kCrestY + kCrestRadius;
  cairo_pattern_t* disc =
      cairo_pattern_create_radial(kCentreX, cy - 15, 5, kCentreX, cy, kCrestRadius);
  cairo_pattern_add_color_stop_rgb(disc, 0.0, 0.25, 0.17, 0.38);
  cairo_pattern_add_color_stop_rgb(disc, 1.0, 0.06, 0.04, 0.12);
  cairo_arc(cr, kCentreX, cy, kCrestRadius - 2, 0, 2 * M_PI);
  cairo_set_source(cr, disc);
  cairo_fill(cr);
  cairo_pattern_destroy(disc);
  // A gold ring and an eight-pointed star.
  SetColour(cr, Hex(0xd9a441));
  cairo_set_line_width(cr, 3);
  cairo_arc(cr, kCentreX, cy, kCrestRadius - 3, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  cairo_arc(cr, kCentreX, cy, kCrestRadius - 9, 0, 2 * M_PI);
  cairo_stroke(cr);
  for (int i = 0; i < 16; ++i) {
    const double angle = i * M_PI / 8 - M_PI / 2;
    const double radius = i % 2 == 0 ? (i % 4 == 0 ? 28 : 19) : 8;
    const double x = kCentreX + radius * std::cos(angle), y = cy + radius * std::sin(angle);
    i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_pattern_t* gold = cairo_pattern_create_linear(0, cy - 28, 0, cy + 28);
  cairo_pattern_add_color_stop_rgb(gold, 0.0, 1.0, 0.92, 0.66);
  cairo_pattern_add_color_stop_rgb(gold, 1.0, 0.72, 0.45, 0.15);
  cairo_set_source(cr, gold);
  cairo_fill(cr);
  cairo_pattern_destroy(gold);
}

void Frame(cairo_t* cr) {
  SilhouettePath(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // The outline of the union: stroke both, then the panel's inner edge again where the crest
  // overlaps it is hidden under the crest's own ring.
  SetColour(cr, Hex(0x8a6a3a));
  cairo_set_line_width(cr, 2);
  RoundedRect(cr, kLeft + 1, kTop + 1, kWidth - 2, kHeight - 2, kRadius - 1);
  cairo_stroke(cr);
  SetColour(cr, Hex(0xe9c98a), 0.25);
  cairo_set_line_width(cr, 1);
  RoundedRect(cr, kLeft + 3.5, kTop + 3.5, kWidth - 7, kHeight - 7, kRadius - 3);
  cairo_stroke(cr);
  cairo_new_path(cr);
}

}  // namespace

void DrawBackground(Canvas& canvas) {
  Shadow(canvas);
  cairo_t* cr = canvas.cr();
  cairo_save(cr);
  RoundedRect(cr, kLeft, kTop, kWidth, kHeight, kRadius);
  cairo_clip(cr);
  Sky(cr);
  Stars(cr);
  Ridge(cr, 7, 560, 150, Hex(0x2d2140));
  Castle(cr);
  Ridge(cr, 11, 620, 110, Hex(0x1a1327));
  Ridge(cr, 23, 668, 80, Hex(0x0e0a16));
  Wordmark(cr);
  Bands(cr);
  cairo_restore(cr);
  Frame(cr);
  // The crest stands on the top edge, above the frame.
  cairo_save(cr);
  cairo_arc(cr, kCentreX, kCrestY + kCrestRadius, kCrestRadius, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, Hex(0x0b0814));
  cairo_paint(cr);
  cairo_restore(cr);
  Crest(cr);
}

}  // namespace orvalis::skinart
