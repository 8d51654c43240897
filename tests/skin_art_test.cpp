// The skin the build draws: every picture the window uses, at its size, in 8-bit RGBA, with
// the rules a skin must keep (soft edges, transparent corners, distinct states, no white where
// nothing should be see-through), the same bytes on every run, and the operator's pictures
// taking the drawn ones' place.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "ui/png_image.h"

namespace orvalis::skinart {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

struct Expected {
  std::string name;  // relative to the skin's folder
  int width, height;
};

// Every picture of the skin, with the size the layout gives it.
std::vector<Expected> EveryPicture() {
  std::vector<Expected> all = {{"skin/-1.png", 1252, 916},
                               {"skin/50.png", 57, 28},
                               {"skin/51.png", 57, 28},
                               {"skin/55.png", 59, 28},
                               {"skin/56.png", 59, 28}};
  for (const int base : {0, 100}) {
    const auto pack = [&](int id, int w, int h) {
      all.push_back({"skin/" + std::to_string(base + id) + ".png", w, h});
    };
    for (int i = 0; i < 3; ++i) {
      pack(52 + i, 200, 50);
      pack(57 + i, 501, 93);
    }
    for (int i = 0; i < 2; ++i) {
      pack(60 + i, 133, 15);
      pack(62 + i, 140, 15);
      pack(64 + i, 68, 15);
    }
  }
  const auto layout = [&](const std::string& name, int w, int h) {
    all.push_back({"layout/" + name + ".png", w, h});
  };
  for (const char* picture : {"Picture", "UpPict", "OverPict", "DownPict"}) {
    layout(std::string("CloseBtn.") + picture, 29, 30);
    layout(std::string("MinBtn.") + picture, 29, 30);
    for (const char* social : {"DiscordBtn", "FacebookBtn", "InstagramBtn"}) {
      layout(std::string(social) + "." + picture, 35, 27);
    }
  }
  // The hidden buttons keep pictures too, though no player sees them.
  for (const char* picture : {"Picture", "UpPict", "OverPict", "DownPict", "DisPict"}) {
    layout(std::string("engBtn.") + picture, 19, 12);
    layout(std::string("secondlangBtn.") + picture, 19, 12);
  }
  for (const char* picture : {"UpPict", "OverPict", "DownPict"}) {
    layout(std::string("SettingsBtn.") + picture, 34, 34);
  }
  layout("total_progress.Background", 897, 32);
  layout("total_progress.Bar", 897, 32);
  layout("total_progress.Peak", 3, 32);
  layout("file_progress.Background", 553, 7);
  layout("file_progress.Bar", 553, 7);
  layout("file_progress.Peak", 62, 9);
  return all;
}

ui::TPngImage Load(const std::string& name) {
  ui::TPngImage image;
  image.LoadFromStream(ReadFile(std::string(SKIN_ART_DIR) + "/" + name));
  return image;
}

uint8_t AlphaAt(const ui::TPngImage& image, int x, int y) { return image.Row(y)[x * 4 + 3]; }

// How far the picture is from grey, on average over its visible pixels.
double Colourfulness(const ui::TPngImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const uint8_t* p = image.Row(y) + x * 4;
      if (p[3] < 128) continue;
      sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

bool SamePixels(const ui::TPngImage& a, const ui::TPngImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (!std::equal(a.Row(y), a.Row(y) + a.Width() * 4, b.Row(y))) return false;
  }
  return true;
}

TEST(SkinArt, EveryPictureHasItsSizeAndFormatAndNoWhite) {
  for (const Expected& e : EveryPicture()) {
    SCOPED_TRACE(e.name);
    const std::string bytes = ReadFile(std::string(SKIN_ART_DIR) + "/" + e.name);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 6);  // colour type: RGBA
    const ui::TPngImage image = Load(e.name);
    EXPECT_EQ(image.Width(), e.width);
    EXPECT_EQ(image.Height(), e.height);
    int white = 0;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        const uint8_t* p = image.Row(y) + x * 4;
        white += p[3] != 0 && p[0] == 255 && p[1] == 255 && p[2] == 255 ? 1 : 0;
      }
    }
    EXPECT_EQ(white, 0);
  }
  // Nothing else is drawn.
  size_t files = 0;
  for (const char* folder : {"skin", "layout"}) {
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(std::string(SKIN_ART_DIR) + "/" + folder)) {
      ++files;
    }
  }
  EXPECT_EQ(files, EveryPicture().size());
}

TEST(SkinArt, TheBackgroundHasASoftEdgeAndNothingOutside) {
  const ui::TPngImage background = Load("skin/-1.png");
  // Far from the silhouette: fully transparent.
  for (int y = 0; y < background.Height(); y += 7) {
    for (int x = 0; x < background.Width(); x += 7) {
      if (x < 110 || x > 1142 || y < 150 || y > 905) {
        ASSERT_EQ(AlphaAt(background, x, y), 0) << x << "," << y;
      }
    }
  }
  // Towards the left edge of the panel the alpha rises smoothly over 16 to 40 pixels.
  std::set<int> levels;
  int first = -1, last = -1, previous = 0;
  for (int x = 100; x < 170; ++x) {
    const int alpha = AlphaAt(background, x, 500);
    EXPECT_GE(alpha, previous) << x;
    previous = alpha;
    if (alpha > 0 && alpha < 255) {
      levels.insert(alpha);
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_GE(levels.size(), 10u);
  EXPECT_GE(last - first, 16);
  EXPECT_LE(last - first, 40);
  // The crest stands out of the top edge; the panel and its band are opaque.
  EXPECT_EQ(AlphaAt(background, 626, 222), 255);
  EXPECT_EQ(AlphaAt(background, 620, 228), 255);
  EXPECT_LT(AlphaAt(background, 500, 222), 255);
  EXPECT_EQ(AlphaAt(background, 400, 679), 255);
}

TEST(SkinArt, ButtonStatesDifferAndCornersAreTransparent) {
  for (const int base : {0, 100}) {
    for (const int first : {52, 57}) {
      const std::string prefix = "skin/" + std::to_string(base + first);
      const ui::TPngImage disabled = Load("skin/" + std::to_string(base + first) + ".png");
      const ui::TPngImage normal = Load("skin/" + std::to_string(base + first + 1) + ".png");
      const ui::TPngImage over = Load("skin/" + std::to_string(base + first + 2) + ".png");
      SCOPED_TRACE(prefix);
      EXPECT_FALSE(SamePixels(disabled, normal));
      EXPECT_FALSE(SamePixels(normal, over));
      EXPECT_LT(Colourfulness(disabled), Colourfulness(normal) / 3);
      for (const ui::TPngImage* image : {&disabled, &normal, &over}) {
        EXPECT_EQ(AlphaAt(*image, 0, 0), 0);
        EXPECT_EQ(AlphaAt(*image, image->Width() - 1, image->Height() - 1), 0);
      }
    }
    // Links: a face that takes clicks everywhere, brighter under the pointer.
    for (const int first : {60, 62, 64}) {
      const ui::TPngImage plain = Load("skin/" + std::to_string(base + first) + ".png");
      const ui::TPngImage over = Load("skin/" + std::to_string(base + first + 1) + ".png");
      EXPECT_FALSE(SamePixels(plain, over)) << base + first;
      for (const ui::TPngImage* image : {&plain, &over}) {
        for (int y = 0; y < image->Height(); ++y) {
          for (int x = 0; x < image->Width(); ++x) ASSERT_GE(AlphaAt(*image, x, y), 1);
        }
      }
    }
  }
  // The current language stands out against the plain button.
  for (const int plain : {50, 55}) {
    const ui::TPngImage a = Load("skin/" + std::to_string(plain) + ".png");
    const ui::TPngImage b = Load("skin/" + std::to_string(plain + 1) + ".png");
    EXPECT_FALSE(SamePixels(a, b));
    EXPECT_GT(Colourfulness(b), Colourfulness(a) * 2);
    EXPECT_EQ(AlphaAt(a, 0, 0), 0);
  }
  // The layout's buttons: normal, over and pressed all differ; Picture is the normal face.
  for (const char* control : {"CloseBtn", "MinBtn", "DiscordBtn", "FacebookBtn", "InstagramBtn"}) {
    const std::string stem = std::string("layout/") + control;
    const ui::TPngImage up = Load(stem + ".UpPict.png"), over = Load(stem + ".OverPict.png"),
                        down = Load(stem + ".DownPict.png"), picture = Load(stem + ".Picture.png");
    EXPECT_TRUE(SamePixels(picture, up)) << control;
    EXPECT_FALSE(SamePixels(up, over)) << control;
    EXPECT_FALSE(SamePixels(up, down)) << control;
    EXPECT_FALSE(SamePixels(over, down)) << control;
    EXPECT_EQ(AlphaAt(up, 0, 0), 0) << control;
  }
}

class SkinArtRun : public test::GameFolderTest {
 protected:
  test::CommandResult Draw(const std::string& out, const std::string& operatorDir = "") {
    return test::RunCommand(std::string(ORVALIS_SKIN_ART) + " " + LAUNCHER_FONT + " " + out +
                            (operatorDir.empty() ? "" : " " + operatorDir));
  }
};

TEST_F(SkinArtRun, TheSameSourceGivesTheSameBytes) {
  ASSERT_EQ(Draw(Local("a")).code, 0);
  ASSERT_EQ(Draw(Local("b")).code, 0);
  for (const Expected& e : EveryPicture()) {
    EXPECT_EQ(ReadFile(Local("a/" + e.name)), ReadFile(Local("b/" + e.name))) << e.name;
    EXPECT_EQ(ReadFile(Local("a/" + e.name)), ReadFile(std::string(SKIN_ART_DIR) + "/" + e.name))
        << e.name;
  }
}

TEST_F(SkinArtRun, AnOperatorsPictureTakesTheDrawnOnesPlace) {
  ASSERT_EQ(Draw(Local("drawn")).code, 0);
  // Start's picture of the other language stands in for an operator's own.
  fs::create_directories(Local("operator/skin"));
  fs::copy_file(Local("drawn/skin/158.png"), Local("operator/skin/58.png"));
  ASSERT_EQ(Draw(Local("out"), Local("operator")).code, 0);
  EXPECT_EQ(ReadFile(Local("out/skin/58.png")), ReadFile(Local("drawn/skin/158.png")));
  EXPECT_EQ(ReadFile(Local("out/skin/59.png")), ReadFile(Local("drawn/skin/59.png")));

  struct Case {
    const char* file;
    const char* source;
    const char* message;
  } cases[] = {{"operator/skin/57.png", "drawn/skin/52.png", "the skin needs 501 x 93"},
               {"operator/layout/CloseBtn.Hover.png", "drawn/layout/CloseBtn.UpPict.png",
                "no picture of this name"}};
  for (const Case& c : cases) {
    fs::remove_all(Local("operator"));
    fs::create_directories(fs::path(Local(c.file)).parent_path());
    fs::copy_file(Local(c.source), Local(c.file));
    const auto run = Draw(Local("refused"), Local("operator"));
    EXPECT_EQ(run.code, 1) << c.file;
    ASSERT_EQ(run.err.size(), 1u) << c.file;
    EXPECT_NE(run.err[0].find(c.message), std::string::npos) << run.err[0];
  }
}

}  // namespace
}  // namespace orvalis::skinart
