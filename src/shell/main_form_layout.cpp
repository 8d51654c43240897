/*
 * Holds the launcher's layout as one constant table and finds entries in it by name. Small builder
 * functions fill in what a kind of control needs, and modifier functions wrap a builder to change
 * a property or two. The table only describes: click handlers are names, and pictures are given by
 * their source. MainFormControls turns the entries into controls, and MainWindows also reads the
 * panel's rectangle straight from here.
 */
#include "shell/main_form_layout.h"

#include <cstring>

namespace orvalis::shell {
namespace {

using K = ControlKind;
using P = PictureSource;

// The braces fill the leading fields by position, name to tag; the rest keep the defaults in the
// struct. Reordering those fields would silently change the builders' meaning.
ControlLayout Image(const char* name, int left, int top, int width, int height) {
  ControlLayout c{name, K::Image, left, top, width, height, 0};
  return c;
}

// Positions are on a scale up to 100. The table starts one bar at 0 and the other at -1.
ControlLayout Bar(const char* name, int left, int top, int width, int height, int64_t position,
                  int peakOffsetX) {
  ControlLayout c{name, K::ProgressBar, left, top, width, height, 1};
  c.max = 100;
  c.position = position;
  c.peakOffsetX = peakOffsetX;
  return c;
}

// `onClick` is stored as text; nothing is connected here.
ControlLayout Button(const char* name, int left, int top, int width, int height, int tag,
                     PictureSource pictures, const char* onClick) {
  ControlLayout c{name, K::ImageButton, left, top, width, height, tag};
  c.pictures = pictures;
  c.onClick = onClick;
  return c;
}

// The modifiers take a copy and return it changed, so they nest: Animated(Disabled(Button(...)),
// 30) gives a disabled button with a 30 ms interval. This one clears both flags, whereas Disabled
// leaves the control visible.
ControlLayout Hidden(ControlLayout c) {
  c.enabled = false;
  c.visible = false;
  return c;
}

ControlLayout Disabled(ControlLayout c) {
  c.enabled = false;
  return c;
}

// Read for image buttons alone; on another kind it has no effect.
ControlLayout Hand(ControlLayout c) {
  c.handCursor = true;
  return c;
}

// The texts are kept as pointers, so they must live as long as the table, as string literals do.
ControlLayout Label(const char* name, int left, int top, int width, int height, const char* caption,
                    const char* face, int fontHeight, uint32_t colour, FontQuality quality) {
  ControlLayout c{name, K::Label, left, top, width, height, 1};
  c.caption = caption;
  c.fontFace = face;
  c.fontHeight = fontHeight;
  c.colour = colour;
  c.quality = quality;
  return c;
}

ControlLayout RightAligned(ControlLayout c) {
  c.align = TextAlign::Right;
  return c;
}

// Make() reads the interval for image buttons alone, and 0 means the default.
ControlLayout Animated(ControlLayout c, uint32_t interval) {
  c.interval = interval;
  return c;
}

// For labels only: Make() casts such a control to a label and throws for another kind.
ControlLayout SizedToText(ControlLayout c) {
  c.autoSize = true;
  return c;
}

// Not visible, but its rectangle still counts: MainWindows computes the foreground region from it.
// The caption is kept in the table and not passed to the control.
ControlLayout Panel(const char* name, int left, int top, int width, int height,
                    const char* caption) {
  ControlLayout c{name, K::Panel, left, top, width, height, 0};
  c.caption = caption;
  c.visible = false;
  return c;
}

constexpr FontQuality kClearType = FontQuality::ClearType;
constexpr FontQuality kSmooth = FontQuality::Antialiased;

}  // namespace

// The order is the stacking order, so moving an entry can change what covers what. Adding or
// removing one means changing `kMainFormControlCount` too: too many entries do not compile, and
// too few leave entries with a null name, which FindControl would hand to strcmp. Names must be
// unique, since FindControl returns the first match and MainFormControls keeps the last. The
// client area is 1252 wide, so an entry at x 1322 starts 70 pixels past its right edge. The
// builders are ordinary functions, so static initialisers elsewhere must not rely on this table.
const std::array<ControlLayout, kMainFormControlCount> kMainFormControls = {
    Image("background", 0, 0, 1252, 916),
    Bar("file_progress", 1322, 273, 553, 7, 0, -27),
    Button("CloseBtn", 1047, 250, 29, 30, 0, P::Layout, "CloseBtnClick"),
    Bar("total_progress", 177, 694, 897, 32, -1, 0),
    Button("MinBtn", 1008, 250, 29, 30, 0, P::Layout, "MinBtnClick"),
    Hidden(Button("ForumBtn", 1322, 54, 47, 33, 0, P::None, "ForumBtnClick")),
    Hidden(Button("FbBtn", 1322, 93, 47, 33, 0, P::None, "FbBtnClick")),
    RightAligned(
        Label("downloadStatus", 864, 670, 195, 18, "", "Cambria", -15, 0xD1D1D1, kClearType)),
    Animated(Disabled(Button("StartBtn", 375, 756, 501, 93, 0, P::Pack, "StartBtnClick")), 30),
    Disabled(Button("FullCheckBtn", 174, 776, 200, 50, 0, P::Pack, "FullCheckBtnClick")),
    Label("lblStatus", 192, 670, 657, 18, "Loading...", "Cambria", -15, 0xD1D1D1, kClearType),
    Hidden(Button("engBtn", 1322, 172, 19, 12, 0, P::Layout, "")),
    Hidden(Button("secondlangBtn", 1322, 190, 19, 12, 100, P::Layout, "")),
    RightAligned(
        Label("speedStatus", 1322, 292, 86, 16, "", "Purple Purse", -13, 0xACACAC, kSmooth)),
    Hidden(Label("fileProgress", 1382, 37, 120, 17, "File Progress", "Cambria", -15, 0xCCC3A8,
                 kClearType)),
    Hidden(Label("totalProgress", 1382, 14, 120, 17, "Total Progress", "Cambria", -15, 0xCCC3A8,
                 kClearType)),
    Hand(Button("WebsiteBtn", 245, 257, 68, 15, 0, P::Pack, "WebsiteBtnClick")),
    Hand(Button("AccountBtn", 327, 257, 133, 15, 0, P::Pack, "AccountBtnClick")),
    Hand(Button("DiscordBtn", 313, 630, 35, 27, 0, P::Layout, "DiscordBtnClick")),
    Hand(Button("FacebookBtn", 498, 630, 35, 27, 0, P::Layout, "FacebookBtnClick")),
    Hand(Button("InstagramBtn", 405, 630, 35, 27, 0, P::Layout, "InstagramBtnClick")),
    Hand(Button("ShopBtn", 474, 257, 140, 15, 0, P::Pack, "ShopBtnClick")),
    Hidden(Button("SettingsBtn", 1322, 14, 34, 34, 0, P::Layout, "SettingsBtnClick")),
    Button("SwitchBtn_EN", 918, 787, 57, 28, 0, P::Pack, "SwitchBtn_ENClick"),
    Button("SwitchBtn_RU", 996, 787, 59, 28, 100, P::Pack, "SwitchBtn_RUClick"),
    SizedToText(Label("ChooseLang", 1322, 234, 100, 16, "Choose language:", "Purple Purse", -13,
                      0xFAFAFA, kSmooth)),
    Panel("Panel1", 1382, 154, 193, 48, "Panel1"),
};

// Compares exactly, including case. The result points into the table and is not to be freed.
const ControlLayout* FindControl(const char* name) {
  for (const ControlLayout& control : kMainFormControls) {
    if (std::strcmp(control.name, name) == 0) return &control;
  }
  return nullptr;
}

}  // namespace orvalis::shell
