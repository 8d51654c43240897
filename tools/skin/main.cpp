// orvalis-skin-art: draws every picture of the launcher's skin.
//
//   orvalis-skin-art FONT OUT [OPERATOR_DIR]
//
// Writes OUT/skin/<id>.png (the image pack's pictures) and OUT/layout/<control>.<picture>.png
// (the pictures of the window's layout), with the text set in FONT, the font the launcher
// embeds. A picture of the same name and size in OPERATOR_DIR/skin or OPERATOR_DIR/layout takes
// the generated one's place. The same input gives the same bytes.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "art.h"
#include "platform/files.h"
#include "platform/private_font.h"
#include "skin/pack_ids.h"
#include "ui/png_image.h"

namespace orvalis::skinart {
namespace {

namespace fs = std::filesystem;

// One entry of the catalogue: where a picture goes, its size in pixels and how to draw it.
// Catalogue only stores `draw`; main calls it later, on a canvas of exactly width by height, so
// whatever the function captures must outlive Catalogue.
struct Picture {
  // Serves both as the path below OUT and as the key by which an operator's file finds its
  // picture.
  std::string name;  // "skin/<id>.png" or "layout/<control>.<picture>.png"
  int width, height;
  std::function<void(Canvas&)> draw;
};

// The captions of one language, with `base` added to the ids of the pictures that carry them.
struct Language {
  int base;
  const char *play, *check, *website, *account, *shop;
};

// Lists 68 pictures without drawing any: 29 for the pack (the background, 12 for each of two
// languages, 4 language buttons) and 39 for the layout (33 button faces, 6 bar parts).
std::vector<Picture> Catalogue() {
  std::vector<Picture> pictures;
  const auto pack = [&](int id, int width, int height, std::function<void(Canvas&)> draw) {
    pictures.push_back({"skin/" + std::to_string(id) + ".png", width, height, std::move(draw)});
  };
  const auto layout = [&](const std::string& name, int width, int height,
                          std::function<void(Canvas&)> draw) {
    pictures.push_back({"layout/" + name + ".png", width, height, std::move(draw)});
  };

  pack(skin::kBackgroundImage, 1252, 916, DrawBackground);
  // The drawing lambdas below capture by value, so each keeps its own copy of `l` after this
  // temporary list is gone; the caption pointers in it stay valid because they point to string
  // literals.
  for (const Language& l :
       {Language{0, "PLAY", "FULL CHECK", "WEBSITE", "ACCOUNT", "SHOP"},
        Language{skin::kRussianOffset, "ИГРАТЬ", "ПРОВЕРКА", "САЙТ", "КАБИНЕТ", "МАГАЗИН"}}) {
    // Full check and Start: disabled, normal (also pressed), pointer over.
    const State actionStates[] = {State::Disabled, State::Normal, State::Over};
    // `i` is both the index into actionStates and the offset from the first id, so the order of
    // that array decides which id shows which state: +0 disabled, +1 normal, +2 pointer over.
    for (int i = 0; i < 3; ++i) {
      const State state = actionStates[i];
      pack(l.base + skin::kFullCheckImage + i, 200, 50,
           [=](Canvas& c) { DrawActionButton(c, l.check, state, false); });
      pack(l.base + skin::kStartImage + i, 501, 93,
           [=](Canvas& c) { DrawActionButton(c, l.play, state, true); });
    }
    // The links: plain, pointer over.
    const struct {
      int id, width;
      const char* caption;
    } links[] = {{skin::kAccountLinkImage, 133, l.account},
                 {skin::kShopLinkImage, 140, l.shop},
                 {skin::kWebsiteLinkImage, 68, l.website}};
    for (const auto& link : links) {
      for (const bool over : {false, true}) {
        // Each link takes two consecutive ids, the plain picture first.
        pack(l.base + link.id + (over ? 1 : 0), link.width, 15,
             [=](Canvas& c) { DrawLinkButton(c, link.caption, over); });
      }
    }
  }
  // The language buttons: plain, then current.
  for (const bool current : {false, true}) {
    // No language base is added here: EN and RU look the same in either language, so each button
    // has one pair of ids.
    pack(skin::kEnglishButtonImage + (current ? 1 : 0), 57, 28,
         [=](Canvas& c) { DrawLanguageButton(c, "EN", current); });
    pack(skin::kRussianButtonImage + (current ? 1 : 0), 59, 28,
         [=](Canvas& c) { DrawLanguageButton(c, "RU", current); });
  }

  // The layout's buttons: Picture is the normal face.
  const struct {
    const char* picture;
    State state;
  } states[] = {{"Picture", State::Normal},
                {"UpPict", State::Normal},
                {"OverPict", State::Over},
                {"DownPict", State::Down},
                {"DisPict", State::Disabled}};
  const struct {
    const char* control;
    int width, height;
    Glyph glyph;
    const char* caption;
    // Both ends are inclusive indices, so reordering `states` changes what these numbers select. 0
    // to 3 gives Picture, UpPict, OverPict and DownPict; 0 to 4 adds DisPict; 1 to 3 leaves out
    // Picture.
    int firstState, lastState;  // which of `states` the control carries
  } buttons[] = {{"CloseBtn", 29, 30, Glyph::Close, "", 0, 3},
                 {"MinBtn", 29, 30, Glyph::Minimise, "", 0, 3},
                 {"DiscordBtn", 35, 27, Glyph::Speech, "", 0, 3},
                 {"FacebookBtn", 35, 27, Glyph::Play, "", 0, 3},
                 {"InstagramBtn", 35, 27, Glyph::Plane, "", 0, 3},
                 {"engBtn", 19, 12, Glyph::Text, "EN", 0, 4},
                 {"secondlangBtn", 19, 12, Glyph::Text, "RU", 0, 4},
                 {"SettingsBtn", 34, 34, Glyph::Gear, "", 1, 3}};
  for (const auto& b : buttons) {
    for (int s = b.firstState; s <= b.lastState; ++s) {
      const State state = states[s].state;
      // Gives names such as "layout/CloseBtn.OverPict.png". Picture and UpPict share
      // State::Normal, so a control with both gets the same drawing under two names.
      layout(std::string(b.control) + "." + states[s].picture, b.width, b.height,
             [=](Canvas& c) { DrawIconButton(c, b.glyph, state, b.caption); });
    }
  }
  // The bars: track, fill, peak.
  for (const auto& [bar, width, height, peakWidth, peakHeight] :
       {std::tuple{"total_progress", 897, 32, 3, 32}, {"file_progress", 553, 7, 62, 9}}) {
    // Track and fill share one size, while the peak has its own: for file_progress it is 62 x 9,
    // two pixels taller than the 7 pixel bar.
    layout(std::string(bar) + ".Background", width, height, DrawTrack);
    layout(std::string(bar) + ".Bar", width, height, DrawFill);
    layout(std::string(bar) + ".Peak", peakWidth, peakHeight, DrawPeak);
  }
  return pictures;
}

// The operator's pictures that take the place of generated ones: each must have a generated
// picture of its name and its size.
void ApplyOperatorPictures(const fs::path& operatorDir, const fs::path& out,
                           const std::vector<Picture>& pictures) {
  // The map points into `pictures`, which must stay unchanged while it is in use.
  std::map<std::string, const Picture*> byName;
  for (const Picture& p : pictures) byName[p.name] = &p;
  for (const char* folder : {"skin", "layout"}) {
    // Either folder may be absent; its generated pictures then stay as they are.
    if (!fs::is_directory(operatorDir / folder)) continue;
    for (const auto& entry : fs::directory_iterator(operatorDir / folder)) {
      if (entry.path().extension() != ".png") continue;
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      const auto found = byName.find(name);
      if (found == byName.end()) {
        // An unknown name stops the run, since skipping it would leave the generated picture in
        // place without a word.
        throw std::runtime_error(entry.path().string() + ": the skin has no picture of this name");
      }
      const std::string bytes = platform::ReadWholeFile(entry.path().string());
      // Decoded only to learn the size; the file's own bytes are what gets written.
      ui::TPngImage image;
      image.LoadFromStream(bytes);
      if (image.Width() != found->second->width || image.Height() != found->second->height) {
        throw std::runtime_error(entry.path().string() + ": " + std::to_string(image.Width()) +
                                 " x " + std::to_string(image.Height()) + ", the skin needs " +
                                 std::to_string(found->second->width) + " x " +
                                 std::to_string(found->second->height));
      }
      // Overwrites the generated file, so this must come after main has written the whole
      // catalogue.
      platform::WriteWholeFile((out / name).string(), bytes, 0644);
    }
  }
}

}  // namespace
}  // namespace orvalis::skinart

int main(int argc, char** argv) {
  using namespace orvalis;
  using namespace orvalis::skinart;
  // argc counts the program name too, so this accepts two or three arguments. Wrong usage exits
  // with 2, a failure during the work with 1.
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: orvalis-skin-art FONT OUT [OPERATOR_DIR]\n");
    return 2;
  }
  try {
    // Comes before any drawing, because the captions are set in this font.
    if (!platform::AddPrivateFont(platform::ReadWholeFile(argv[1]), kArtFace)) {
      throw std::runtime_error(std::string(argv[1]) + ": not a usable font");
    }
    const fs::path out = argv[2];
    fs::create_directories(out / "skin");
    fs::create_directories(out / "layout");
    const std::vector<Picture> pictures = Catalogue();
    for (const Picture& picture : pictures) {
      Canvas canvas(picture.width, picture.height);
      picture.draw(canvas);
      canvas.WritePng((out / picture.name).string());
    }
    if (argc == 4) ApplyOperatorPictures(argv[3], out, pictures);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-skin-art: %s\n", e.what());
    return 1;
  }
  return 0;
}
