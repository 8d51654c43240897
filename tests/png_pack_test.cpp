#include "skin/png_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "fixtures.h"
#include "packsmith.h"
#include "platform/application_end.h"
#include "platform/resources.h"
#include "skin/pack_ids.h"

namespace orvalis::skin {
namespace {

using platform::ResourceArchive;
using platform::ResourceType;

std::string SkinImage(int id) {
  return test::ReadFile(std::string(SKIN_ART_DIR) + "/skin/" + std::to_string(id) + ".png");
}

// The width and height of the skin's image `id` as its file states them.
std::pair<int, int> SkinImageSize(int id) {
  ui::TPngImage image;
  image.LoadFromStream(SkinImage(id));
  return {image.Width(), image.Height()};
}

std::string Entry(int32_t id, uint32_t offset) {
  std::string entry;
  for (uint32_t value : {static_cast<uint32_t>(id), 7u, offset}) {
    for (int i = 0; i < 4; ++i) entry.push_back(static_cast<char>(value >> (8 * i)));
  }
  return entry;
}

class PngPackTest : public test::GameFolderTest {
 protected:
  // An executable-like file carrying `pack` as raw data 1.
  const ResourceArchive& Carrying(const std::string& pack) {
    test::WriteFile(Local("prog"), std::string("\x7f"
                                               "ELF",
                                               4) +
                                       "program");
    platform::PutResource(Local("prog"), {ResourceType::RawData, 1, "", pack});
    archive_ = ResourceArchive::Read(Local("prog"));
    return archive_;
  }
  ResourceArchive archive_;
};

TEST_F(PngPackTest, PacksmithPacksLoadAndHandOutEveryImage) {
  const std::string pack = packsmith::BuildPack(std::string(SKIN_ART_DIR) + "/skin");
  TPngPack images(1, Carrying(pack));
  EXPECT_EQ(images.Entries().size(), 29u);
  ui::TPngImage image;
  for (const int id : {kBackgroundImage, kRussianOffset + kStartImage + 1, kEnglishButtonImage}) {
    images.GetImage(id, image);
    EXPECT_EQ(std::make_pair(image.Width(), image.Height()), SkinImageSize(id)) << id;
    // The same size from the header alone.
    const auto size = images.ImageSize(id);
    ASSERT_TRUE(size.has_value()) << id;
    EXPECT_EQ(std::make_pair(size->width, size->height), SkinImageSize(id)) << id;
  }
  EXPECT_FALSE(images.ImageSize(7).has_value());
  try {
    images.GetImage(7, image);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "7 - no such image!");
  }
  // A second load reads the same entries, not twice as many.
  images.Load(1);
  EXPECT_EQ(images.Entries().size(), 29u);
}

// A PNG that claims 16384 × 16384 pixels in 65 bytes: its pixel data is one empty zlib stream.
std::string HugeClaim() {
  const auto chunk = [](const std::string& typeAndData) {
    const uint32_t crc =
        static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()),
                                      static_cast<uInt>(typeAndData.size())));
    std::string bytes;
    for (uint32_t value : {static_cast<uint32_t>(typeAndData.size() - 4), crc}) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
    }
    return bytes.substr(0, 4) + typeAndData + bytes.substr(4);
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk(std::string("IHDR\0\0\x40\0\0\0\x40\0\x08\x06\0\0\0", 17)) +
         chunk(std::string("IDAT\x78\x9c\x03\0\0\0\0\x01", 12)) + chunk("IEND");
}

TEST_F(PngPackTest, PacksmithRefusesIdsItCannotTellApartOrHold) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> said;  // what the message must name
  } cases[] = {
      {{"50.png", "050.png", "51.png"}, {"/50.png", "/050.png", "both image 50"}},
      {{"-1.png", "-001.png"}, {"/-1.png", "/-001.png", "both image -1"}},
      {{"99999999999.png"}, {"/99999999999.png", "outside the image ids"}},
      {{"2147483648.png"}, {"/2147483648.png", "outside the image ids"}},
      {{"7.png"}, {"/7.png", "16384 × 16384"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = Local("skin-" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    for (const std::string& file : c.files) test::WriteFile(folder + "/" + file, SkinImage(50));
    // A 68-byte file that claims a picture of 16384 × 16384: refused without reserving 1 GiB.
    if (c.files[0] == "7.png") test::WriteFile(folder + "/7.png", HugeClaim());
    try {
      packsmith::BuildPack(folder);
      ADD_FAILURE() << c.files[0];
    } catch (const std::runtime_error& e) {
      for (const std::string& part : c.said) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      }
    }
  }
  // The largest and smallest ids are ids like any other.
  const std::string edges = Local("skin-edges");
  std::filesystem::create_directories(edges);
  test::WriteFile(edges + "/2147483647.png", SkinImage(50));
  test::WriteFile(edges + "/-2147483648.png", SkinImage(50));
  TPngPack pack(1, Carrying(packsmith::BuildPack(edges)));
  EXPECT_EQ(pack.Entries().size(), 2u);
}

TEST_F(PngPackTest, TableRules) {
  const std::string small = SkinImage(50);
  const std::string large = SkinImage(57);
  ASSERT_NE(SkinImageSize(50).first, SkinImageSize(57).first);
  // Two entries with id 5: the one nearer the end of the table wins. An entry before the
  // Offset 0 entry is never read.
  const std::string content = small + large + Entry(9, static_cast<uint32_t>(small.size())) +
                              Entry(5, 0) + Entry(5, static_cast<uint32_t>(small.size()));
  TPngPack pack(1, Carrying(SealPack(content)));
  ASSERT_EQ(pack.Entries().size(), 2u);
  ui::TPngImage image;
  pack.GetImage(5, image);
  EXPECT_EQ(image.Width(), SkinImageSize(57).first);
  EXPECT_THROW(pack.GetImage(9, image), std::runtime_error);
  try {
    pack.GetImage(-1, image);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "-1 - no such image!");
  }

  TPngPack empty(std::nullopt, archive_);
  EXPECT_THROW(empty.GetImage(5, image), std::runtime_error);
  // An offset that does not point at a PNG: the decoder's error.
  TPngPack broken(1, Carrying(SealPack(small + Entry(3, 0) + Entry(4, 5))));
  EXPECT_THROW(broken.GetImage(4, image), std::runtime_error);
}

// The end itself, and that nothing is said, is seen in the launcher's own test.
TEST_F(PngPackTest, ADamagedOrMissingPackEndsTheApplicationWithCodeOneSayingNothing) {
  test::RecordingPresenter boxes;
  const auto endsWithOne = [](const ResourceArchive& archive) {
    try {
      TPngPack pack(1, archive);
    } catch (const platform::ApplicationEnd& end) {
      return end.exitCode == 1;
    }
    return false;
  };
  const std::string good = SealPack(SkinImage(50) + Entry(50, 0));
  struct Case {
    const char* name;
    std::string pack;
  } cases[] = {
      {"one byte of the content",
       [&] {
         std::string p = good;
         p[10] ^= 1;
         return p;
       }()},
      {"one byte of the seal",
       [&] {
         std::string p = good;
         p[p.size() - 1] ^= 1;
         return p;
       }()},
      {"shorter than the seal", "0123456789"},
      {"content shorter than one entry", SealPack("abc")},
      // (Filler without zero bytes: no 12 bytes of it can pass for an entry at offset 0.)
      {"no entry at offset 0", SealPack(std::string(36, 'x') + Entry(50, 3))},
  };
  for (const auto& c : cases) {
    const ResourceArchive& archive = Carrying(c.pack);
    EXPECT_TRUE(endsWithOne(archive)) << c.name;
  }
  EXPECT_TRUE(endsWithOne(ResourceArchive::Read(Local("missing"))));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(PackSmithPack, RefusesFilesThatAreNotPng) {
  char pattern[] = "/tmp/orvalis-skin-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  test::WriteFile(dir + "/3.png", "GIF89a not a png");
  EXPECT_THROW(packsmith::BuildPack(dir), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalis::skin
