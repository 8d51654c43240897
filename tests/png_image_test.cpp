// PNG input that claims more than can be drawn, or that breaks off: refused with a reason,
// before anything is reserved for it.

#include "ui/png_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <utility>

#include "png_bytes.h"
#include "ui/surface.h"

namespace orvalis::ui {
namespace {

using test::Chunk;

// A small file that claims a picture of `width` × `height` RGBA pixels and holds `rows` rows.
std::string PngClaiming(uint32_t width, uint32_t height, uint32_t rows) {
  // Each row is a filter byte 0 and `width` * 4 equal samples. The header is written from `width`
  // and `height` whatever `rows` says, so claim and content can disagree.
  std::string raw;
  for (uint32_t y = 0; y < rows; ++y) raw += '\0' + std::string(width * 4, '\x7f');
  return test::kPngSignature + test::PngHeader(width, height, 8, 6) +
         Chunk("IDAT", test::Zlib(raw)) + Chunk("IEND", "");
}

TEST(PngImage, RefusesWhatCannotBeDrawnBeforeReservingIt) {
  struct Case {
    const char* name;
    std::string bytes;
    // A part of the message that must appear. Where the size is the reason, it names the size, so
    // a refusal for some other cause does not pass.
    std::string said;
  } cases[] = {
      {"wider than a surface can be", PngClaiming(40'000, 1, 1), "40000 × 1 pixels"},
      {"taller than a surface can be", PngClaiming(1, 32'768, 1), "1 × 32768 pixels"},
      {"16384 × 16384 from a few bytes", PngClaiming(16'384, 16'384, 0), "16384 × 16384"},
      {"cut short after its header", PngClaiming(64, 64, 64).substr(0, 60), "PNG: "},
      {"fewer rows than it claims", PngClaiming(64, 64, 3), "PNG: "},
  };
  for (const Case& c : cases) {
    TPngImage image;
    try {
      image.LoadFromStream(c.bytes);
      // Reached when the load did not throw. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  // The claim of 16384 × 16384 stands for 1 GiB of samples at four bytes a pixel, yet the file
  // stays under 80 bytes.
  EXPECT_LT(PngClaiming(16'384, 16'384, 0).size(), 80u);
  // The same builder with matching rows must load, which shows that the refusals above come from
  // the claims and not from how the files are made.
  TPngImage fine;
  fine.LoadFromStream(PngClaiming(300, 2, 2));
  EXPECT_EQ(fine.Width(), 300);
  EXPECT_NE(fine.Surface(), nullptr);
}

TEST(PngImage, TheSizeIsReadFromTheHeaderAloneOrNotAtAll) {
  const std::string fine = PngClaiming(300, 2, 2);
  struct Case {
    const char* name;
    std::string bytes;
    size_t offset;
    // Empty where no size may be reported. The signature and IHDR chunk take 33 bytes, enough for
    // an answer; the height occupies bytes 20 to 23, so a cut to 23 bytes loses its last one.
    std::optional<std::pair<int, int>> size;
  } cases[] = {
      {"a whole file", fine, 0, std::pair{300, 2}},
      {"a header whose rows never come", PngClaiming(64, 64, 0).substr(0, 33), 0,
       std::pair{64, 64}},
      {"after other bytes", "pack" + fine, 4, std::pair{300, 2}},
      {"the largest side a surface holds", PngClaiming(32'767, 1, 0), 0, std::pair{32'767, 1}},
      {"wider than a surface can be", PngClaiming(40'000, 1, 0), 0, std::nullopt},
      {"no pixels wide", PngClaiming(0, 5, 0), 0, std::nullopt},
      {"cut inside its height", fine.substr(0, 23), 0, std::nullopt},
      {"not a PNG", "GIF89a" + fine, 0, std::nullopt},
      {"another chunk first", fine.substr(0, 8) + Chunk("tEXt", "x") + fine.substr(8), 0,
       std::nullopt},
      {"an offset past the bytes", fine, fine.size() + 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PictureSize> size = PngSize(c.bytes, c.offset);
    // ASSERT, because both optionals are dereferenced below once `size` is known to hold a value.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.name;
    if (size) {
      EXPECT_EQ(std::pair(size->width, size->height), *c.size) << c.name;
    }
  }
}

TEST(PngImage, ASurfaceCairoCannotMakeIsAnErrorNotAnEmptyCanvas) {
  // Cairo reports failure through a surface in an error state, not a null pointer, so
  // NewImageSurface has to turn that into an exception.
  EXPECT_THROW(NewImageSurface(CAIRO_FORMAT_ARGB32, 40'000, 10), std::runtime_error);
  // 32767 is the longest side that works. The caller owns the surface and must destroy it.
  cairo_surface_t* surface = NewImageSurface(CAIRO_FORMAT_ARGB32, 32'767, 1);
  EXPECT_NE(cairo_image_surface_get_data(surface), nullptr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace orvalis::ui
