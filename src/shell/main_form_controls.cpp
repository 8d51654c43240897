/*
 * Turns the layout table into live controls. The constructor makes one control for each entry,
 * owns it, and files it both by position and by name. The typed getters go through one lookup by
 * name and then a checked cast, so a wrong name or a wrong type ends in an exception instead of a
 * bad pointer. Shapes() reduces the controls to plain rectangles and flags from their state at the
 * time of the call.
 */
#include "shell/main_form_controls.h"

#include <stdexcept>

#include "platform/text.h"
#include "shell/main_form_layout.h"

namespace orvalis::shell {
namespace {

// Layout colours carry no alpha, so 0xD1D1D1 becomes 0xFFD1D1D1; without the top byte the alpha
// would be zero.
constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// The switch handles what one kind alone has; name, bounds, tag and state are then set the same
// way for the whole table.
std::unique_ptr<ui::TGraphicControl> Make(const ControlLayout& layout) {
  std::unique_ptr<ui::TGraphicControl> control;
  switch (layout.kind) {
    case ControlKind::Image: {
      auto image = std::make_unique<ui::TImage>();
      image->AutoSize = true;
      control = std::move(image);
      break;
    }
    case ControlKind::ProgressBar: {
      auto bar = std::make_unique<skin::TALProgressBar>();
      bar->SetMax(layout.max);
      bar->SetPosition(layout.position);
      bar->SetPeakX(layout.peakOffsetX);
      control = std::move(bar);
      break;
    }
    case ControlKind::ImageButton: {
      auto button = std::make_unique<skin::TImgBtn>();
      button->AutoSize = true;
      // Zero leaves the button's own default interval in place.
      if (layout.interval != 0) button->SetInterval(layout.interval);
      if (layout.handCursor) button->Cursor = "pointer";
      control = std::move(button);
      break;
    }
    case ControlKind::Label: {
      auto label = std::make_unique<ui::TLabel>();
      // The layout gives character heights as negative numbers: -15 becomes a size of 15.
      label->FontSize = -layout.fontHeight;
      label->Colour = Opaque(layout.colour);
      if (layout.align == TextAlign::Right) label->Alignment = ui::TAlignment::taRightJustify;
      label->ClearType = layout.quality == FontQuality::ClearType;
      label->SetFontName(layout.fontFace);
      label->SetCaption(platform::Widen(layout.caption));
      control = std::move(label);
      break;
    }
    case ControlKind::Panel:
      control = std::make_unique<ui::TPanel>();
      break;
  }
  control->Name = layout.name;
  control->SetBounds(layout.left, layout.top, layout.width, layout.height);
  if (layout.autoSize) {
    // Sized to its caption from now on.
    auto& label = dynamic_cast<ui::TLabel&>(*control);
    // Turned on after SetBounds, so the layout's rectangle is in place first. The cast throws
    // std::bad_cast if `autoSize` is set on something other than a label.
    label.AutoSize = true;
    // The caption was first set before autosizing was on, so it is set again to be measured.
    label.SetCaption(label.Caption());
  }
  control->Tag = layout.tag;
  control->Visible = layout.visible;
  control->SetEnabled(layout.enabled);
  return control;
}

}  // namespace

// `owned_` holds the controls, while `order_` and `byName_` borrow them. Growth of `owned_` moves
// the owning pointers but not the controls, so the borrowed pointers stay valid. With a duplicate
// name, `byName_` would keep the later control.
MainFormControls::MainFormControls() {
  for (const ControlLayout& layout : kMainFormControls) {
    owned_.push_back(Make(layout));
    order_.push_back(owned_.back().get());
    byName_[layout.name] = owned_.back().get();
  }
}

// Being const protects the containers, not the controls: callers get a control they can change.
ui::TGraphicControl& MainFormControls::Named(const std::string& name) const {
  const auto found = byName_.find(name);
  if (found == byName_.end()) throw std::invalid_argument("no control named " + name);
  return *found->second;
}

// The cast is to a reference, so a control of another type throws std::bad_cast.
ui::TImage& MainFormControls::Image(const std::string& name) const {
  return dynamic_cast<ui::TImage&>(Named(name));
}
skin::TImgBtn& MainFormControls::Button(const std::string& name) const {
  return dynamic_cast<skin::TImgBtn&>(Named(name));
}
ui::TLabel& MainFormControls::Label(const std::string& name) const {
  return dynamic_cast<ui::TLabel&>(Named(name));
}
skin::TALProgressBar& MainFormControls::Bar(const std::string& name) const {
  return dynamic_cast<skin::TALProgressBar&>(Named(name));
}

// A snapshot: after a control moves, hides or changes its picture, it must be called again.
std::vector<ControlShape> MainFormControls::Shapes() const {
  std::vector<ControlShape> shapes;
  for (ui::TGraphicControl* control : order_) {
    // The background spans the whole client area and would swamp the other shapes.
    if (control->Name == "background") continue;
    // Null for a control that is no image button, which gives a false flag and no picture below.
    const auto* button = dynamic_cast<const skin::TImgBtn*>(control);
    shapes.push_back({control->Left, control->Top, control->Width(), control->Height(),
                      control->Visible, control->Tag, button != nullptr,
                      button != nullptr ? button->Picture.Png() : nullptr});
  }
  return shapes;
}

}  // namespace orvalis::shell
