/*
 * Goes through the layout table and gives each progress bar, and each image button whose pictures
 * come from the layout, the art found under its own name in the resources. Missing pictures are
 * skipped one at a time, while bytes that cannot be decoded end the whole pass with an exception.
 */
#include "shell/layout_art.h"

#include <stdexcept>

#include "shell/main_form_layout.h"

namespace orvalis::shell {
namespace {

// The picture in `resources` named "<control>.<picture>", or nullopt.
std::optional<ui::TPngImage> LayoutPicture(const platform::ResourceArchive& resources,
                                           const std::string& control, const char* picture) {
  const std::string name = control + "." + picture;
  const auto bytes = resources.Find(platform::ResourceType::RawData, name);
  if (!bytes) return std::nullopt;
  ui::TPngImage image;
  try {
    image.LoadFromStream(*bytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
  return image;
}

void ApplyButtonArt(skin::TImgBtn& button, const platform::ResourceArchive& resources) {
  // The picture first: it sizes the button, which the state pictures are measured against.
  if (auto image = LayoutPicture(resources, button.Name, "Picture")) button.Picture.Assign(*image);
  // Pairs each resource suffix with the setter it feeds, so that one loop serves the four states:
  // for CloseBtn, the bytes of "CloseBtn.OverPict" end up in SetOverPict.
  const struct {
    const char* name;
    void (skin::TImgBtn::*set)(const ui::TPicture&);
  } states[] = {{"UpPict", &skin::TImgBtn::SetUpPict},
                {"OverPict", &skin::TImgBtn::SetOverPict},
                {"DownPict", &skin::TImgBtn::SetDownPict},
                {"DisPict", &skin::TImgBtn::SetDisPict}};
  for (const auto& state : states) {
    if (auto image = LayoutPicture(resources, button.Name, state.name)) {
      ui::TPicture picture;
      picture.Assign(*image);
      (button.*state.set)(picture);
    }
  }
}

void ApplyBarArt(skin::TALProgressBar& bar, const platform::ResourceArchive& resources) {
  // The three pictures are independent: a bar that has only "Bar" in the resources keeps its
  // background and peak untouched.
  if (auto image = LayoutPicture(resources, bar.Name, "Background")) bar.SetBackground(*image);
  if (auto image = LayoutPicture(resources, bar.Name, "Bar")) bar.SetBar(*image);
  if (auto image = LayoutPicture(resources, bar.Name, "Peak")) bar.SetPeak(*image);
}

}  // namespace

void ApplyLayoutArt(const MainFormControls& controls, const platform::ResourceArchive& resources) {
  for (const ControlLayout& layout : kMainFormControls) {
    if (layout.kind == ControlKind::ProgressBar) {
      ApplyBarArt(controls.Bar(layout.name), resources);
    } else if (layout.kind == ControlKind::ImageButton &&
               layout.pictures == PictureSource::Layout) {
      // Image buttons with another picture source do not get here, so this pass leaves their
      // pictures alone.
      ApplyButtonArt(controls.Button(layout.name), resources);
    }
  }
}

}  // namespace orvalis::shell
