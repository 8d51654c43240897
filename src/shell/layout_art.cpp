/*
 * Decodes the pictures that layout controls carry as resources, and later hands them to the
 * controls. The two halves meet only in a map keyed by "<control>.<picture>": decoding touches no
 * control, and applying builds the same keys to look the pictures up. The tables of names and
 * setters drive both halves, so a state or bar picture added to a table is decoded and applied
 * without further code.
 */
#include "shell/layout_art.h"

#include <stdexcept>
#include <vector>

#include "shell/main_form_layout.h"

namespace orvalis::shell {
namespace {

// A button's own picture sizes it, and the state pictures are measured against it: it comes
// first, then these.
constexpr const char* kButtonPicture = "Picture";
constexpr struct {
  const char* name;
  void (skin::TImgBtn::*set)(const ui::TPicture&);
} kButtonStates[] = {{"UpPict", &skin::TImgBtn::SetUpPict},
                     {"OverPict", &skin::TImgBtn::SetOverPict},
                     {"DownPict", &skin::TImgBtn::SetDownPict},
                     {"DisPict", &skin::TImgBtn::SetDisPict}};
constexpr struct {
  const char* name;
  void (skin::TALProgressBar::*set)(const ui::TPngImage&);
} kBarPictures[] = {{"Background", &skin::TALProgressBar::SetBackground},
                    {"Bar", &skin::TALProgressBar::SetBar},
                    {"Peak", &skin::TALProgressBar::SetPeak}};

std::string PictureName(const std::string& control, const char* picture) {
  return control + "." + picture;
}

// Both halves ask this, so a button whose pictures come from another source is neither decoded
// here nor overwritten when the art is applied.
bool HasArt(const ControlLayout& layout) {
  return layout.kind == ControlKind::ProgressBar ||
         (layout.kind == ControlKind::ImageButton && layout.pictures == PictureSource::Layout);
}

// The names of the resources that may hold the pictures of `layout`, a control with art.
std::vector<std::string> PictureNames(const ControlLayout& layout) {
  std::vector<std::string> names;
  if (layout.kind == ControlKind::ProgressBar) {
    for (const auto& picture : kBarPictures)
      names.push_back(PictureName(layout.name, picture.name));
  } else {
    names.push_back(PictureName(layout.name, kButtonPicture));
    for (const auto& state : kButtonStates) names.push_back(PictureName(layout.name, state.name));
  }
  return names;
}

// The art is stored under the layout's control name but looked up by the control's own Name, so
// the two must be equal; otherwise the result is null and the picture is silently left as it was.
const ui::TPngImage* Picture(const LayoutArt& art, const std::string& control,
                             const char* picture) {
  const auto found = art.find(PictureName(control, picture));
  return found == art.end() ? nullptr : &found->second;
}

void ApplyButtonArt(skin::TImgBtn& button, const LayoutArt& art) {
  if (const ui::TPngImage* image = Picture(art, button.Name, kButtonPicture)) {
    button.Picture.Assign(*image);
  }
  for (const auto& state : kButtonStates) {
    if (const ui::TPngImage* image = Picture(art, button.Name, state.name)) {
      ui::TPicture picture;
      picture.Assign(*image);
      (button.*state.set)(picture);
    }
  }
}

void ApplyBarArt(skin::TALProgressBar& bar, const LayoutArt& art) {
  for (const auto& part : kBarPictures) {
    if (const ui::TPngImage* image = Picture(art, bar.Name, part.name)) (bar.*part.set)(*image);
  }
}

}  // namespace

LayoutArt DecodeLayoutArt(const platform::ResourceArchive& resources) {
  LayoutArt art;
  for (const ControlLayout& layout : kMainFormControls) {
    if (!HasArt(layout)) continue;
    for (const std::string& name : PictureNames(layout)) {
      const auto bytes = resources.Find(platform::ResourceType::RawData, name);
      // A picture without a resource is no error: it gets no entry in the map, and its setter is
      // not called later.
      if (!bytes) continue;
      ui::TPngImage image;
      try {
        image.LoadFromStream(*bytes);
      } catch (const std::runtime_error& e) {
        // The prefix tells which resource is broken, as in "CloseBtn.OverPict: " before the
        // decoder's own text. One bad picture abandons the whole map.
        throw std::runtime_error(name + ": " + e.what());
      }
      // Called for its effect, the result being dropped: the image is made drawable here, on the
      // decoding thread, before it moves into the map.
      image.Surface();
      art.emplace(name, std::move(image));
    }
  }
  return art;
}

void ApplyLayoutArt(const MainFormControls& controls, const LayoutArt& art) {
  for (const ControlLayout& layout : kMainFormControls) {
    if (!HasArt(layout)) continue;
    if (layout.kind == ControlKind::ProgressBar) {
      ApplyBarArt(controls.Bar(layout.name), art);
    } else {
      ApplyButtonArt(controls.Button(layout.name), art);
    }
  }
}

}  // namespace orvalis::shell
