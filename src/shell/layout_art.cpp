#include "shell/layout_art.h"

#include <optional>
#include <span>
#include <stdexcept>

#include "shell/main_form_layout.h"

namespace orvalis::shell {
namespace {

// The pictures of a button, the one that sizes it first: the state pictures are measured
// against it.
constexpr const char* kButtonPictures[] = {"Picture", "UpPict", "OverPict", "DownPict", "DisPict"};
constexpr const char* kBarPictures[] = {"Background", "Bar", "Peak"};

std::string PictureName(const std::string& control, const char* picture) {
  return control + "." + picture;
}

std::optional<ui::TPngImage> Picture(const LayoutArt& art, const std::string& control,
                                     const char* picture) {
  const auto found = art.find(PictureName(control, picture));
  if (found == art.end()) return std::nullopt;
  return found->second;
}

void ApplyButtonArt(skin::TImgBtn& button, const LayoutArt& art) {
  if (auto image = Picture(art, button.Name, "Picture")) button.Picture.Assign(*image);
  const struct {
    const char* name;
    void (skin::TImgBtn::*set)(const ui::TPicture&);
  } states[] = {{"UpPict", &skin::TImgBtn::SetUpPict},
                {"OverPict", &skin::TImgBtn::SetOverPict},
                {"DownPict", &skin::TImgBtn::SetDownPict},
                {"DisPict", &skin::TImgBtn::SetDisPict}};
  for (const auto& state : states) {
    if (auto image = Picture(art, button.Name, state.name)) {
      ui::TPicture picture;
      picture.Assign(*image);
      (button.*state.set)(picture);
    }
  }
}

void ApplyBarArt(skin::TALProgressBar& bar, const LayoutArt& art) {
  if (auto image = Picture(art, bar.Name, "Background")) bar.SetBackground(*image);
  if (auto image = Picture(art, bar.Name, "Bar")) bar.SetBar(*image);
  if (auto image = Picture(art, bar.Name, "Peak")) bar.SetPeak(*image);
}

bool HasArt(const ControlLayout& layout) {
  return layout.kind == ControlKind::ProgressBar ||
         (layout.kind == ControlKind::ImageButton && layout.pictures == PictureSource::Layout);
}

}  // namespace

LayoutArt DecodeLayoutArt(const platform::ResourceArchive& resources) {
  LayoutArt art;
  for (const ControlLayout& layout : kMainFormControls) {
    if (!HasArt(layout)) continue;
    const bool bar = layout.kind == ControlKind::ProgressBar;
    for (const char* picture : bar ? std::span<const char* const>(kBarPictures)
                                   : std::span<const char* const>(kButtonPictures)) {
      const std::string name = PictureName(layout.name, picture);
      const auto bytes = resources.Find(platform::ResourceType::RawData, name);
      if (!bytes) continue;
      ui::TPngImage image;
      try {
        image.LoadFromStream(*bytes);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(name + ": " + e.what());
      }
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
