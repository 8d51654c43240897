// The quick way of decoding a PNG against libpng: it takes the skin's pictures and the plain
// files it is meant for, gives libpng's samples for each, and leaves every other file to libpng,
// so that a picture is accepted or refused, and with what, as libpng alone would have it.

#include "ui/png_decoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "png_bytes.h"
#include "ui/png_image.h"

namespace orvalis::ui {
namespace {

using test::BigEndian;
using test::Chunk;

// The arithmetic is done in int, as the estimate runs from -255 to 510. Equal distances go to left
// first, then above, and a decoder must break ties the same way: left 6, above 12 and aboveLeft 10
// give an estimate of 8, which is 2 from both 6 and 10, so 6 is returned.
uint8_t PaethOf(uint8_t left, uint8_t above, uint8_t aboveLeft) {
  const int p = left + above - aboveLeft;
  const int toLeft = std::abs(p - left), toAbove = std::abs(p - above);
  const int toAboveLeft = std::abs(p - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

// The rows of `samples` (`step` bytes a pixel), each behind its filter byte and filtered by it:
// row y by filters[y % filters.size()]. A filter above 4 is written as it is, over raw samples.
std::string Filtered(const std::vector<uint8_t>& samples, size_t width, size_t step,
                     const std::vector<uint8_t>& filters) {
  // The height follows from the sample count, so `samples` must hold whole rows, and neither
  // `width` nor `step` may be zero.
  const size_t rowBytes = width * step, height = samples.size() / rowBytes;
  std::string raw;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t filter = filters[y % filters.size()];
    raw += static_cast<char>(filter);
    for (size_t i = 0; i < rowBytes; ++i) {
      // Neighbours are read from the unfiltered samples, because those are what a decoder has
      // restored by the time it undoes this row.
      const auto at = [&](size_t row, size_t column) -> int {
        return row < height && column < rowBytes ? samples[row * rowBytes + column] : 0;
      };
      // The left neighbour is the same channel one pixel back, hence `step` bytes and not one.
      // Neighbours outside the picture count as 0, which the first row and the first pixel of each
      // row depend on.
      const int left = i >= step ? at(y, i - step) : 0, above = y > 0 ? at(y - 1, i) : 0;
      const int aboveLeft = y > 0 && i >= step ? at(y - 1, i - step) : 0;
      // The average is taken on ints, so 255 and 254 give 254 instead of wrapping before the
      // division.
      const int predicted = filter == 1   ? left
                            : filter == 2 ? above
                            : filter == 3 ? (left + above) / 2
                            : filter == 4 ? PaethOf(left, above, aboveLeft)
                                          : 0;
      // The difference is kept modulo 256: sample 3 with prediction 5 is stored as 0xFE, and
      // adding 5 back gives 3.
      raw += static_cast<char>(at(y, i) - predicted);
    }
  }
  return raw;
}

// Samples that vary in every channel, with clear, opaque and half-opaque pixels.
std::vector<uint8_t> Samples(size_t width, size_t height, size_t step, uint32_t seed) {
  // The sequence depends on the seed alone and is written row after row, so with the same width,
  // step and seed a taller picture begins with the rows of a shorter one.
  std::vector<uint8_t> samples(width * height * step);
  for (size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    samples[i] = static_cast<uint8_t>(seed >> 16);
    // With four bytes a pixel, the last is alpha. A generated byte is rarely exactly 0 or 0xFF, so
    // about two thirds of the alphas are forced to one of these and the rest stay as generated.
    if (step == 4 && i % 4 == 3 && (seed >> 8) % 3 != 0) samples[i] = (seed >> 9) % 2 ? 0 : 0xFF;
  }
  return samples;
}

// A file in two parts, so that a case can alter one and have File wrap the result anew. `header`
// is the whole IHDR chunk with its length and CRC; `data` has neither until File makes it an IDAT
// chunk.
struct Picture {
  std::string header;
  std::string data;  // the zlib stream
};

// Eight bits a channel, colour type 6. The seed is fixed, so two calls with the same arguments
// give the same picture.
Picture Rgba(size_t width, size_t height, const std::vector<uint8_t>& filters = {0, 1, 2, 3, 4}) {
  return {test::PngHeader(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 6),
          test::Zlib(Filtered(Samples(width, height, 4, 7), width, 4, filters))};
}

// `before` and `after` are complete chunks, put on either side of a single IDAT.
std::string File(const Picture& p, const std::string& before = "", const std::string& after = "") {
  return test::kPngSignature + p.header + before + Chunk("IDAT", p.data) + after +
         Chunk("IEND", "");
}

// What libpng makes of `bytes`, or what it says.
struct Outcome {
  // Empty means that libpng decoded the picture; the other two fields count only then.
  std::string error;
  DecodedPng png;
  std::vector<uint8_t> rgba;
};

// Turns a refusal into text that can be compared. Another kind of exception is not caught and
// fails the test.
Outcome ByLibpng(const std::string& bytes, size_t offset) {
  Outcome out;
  try {
    out.png = DecodeWithLibpng(bytes, offset, out.rgba);
  } catch (const std::runtime_error& e) {
    out.error = e.what();
  }
  return out;
}

// Compares with EXPECT throughout, so that one run reports each field that differs.
void ExpectSame(const DecodedPng& a, const std::vector<uint8_t>& aRgba, const DecodedPng& b,
                const std::vector<uint8_t>& bRgba, const std::string& name) {
  EXPECT_EQ(a.width, b.width) << name;
  EXPECT_EQ(a.height, b.height) << name;
  EXPECT_EQ(a.colourType, b.colourType) << name;
  EXPECT_EQ(a.hasAlpha, b.hasAlpha) << name;
  EXPECT_EQ(a.end, b.end) << name;
  // Compared as a bool, so that a mismatch prints one short line and not the buffers.
  EXPECT_TRUE(aRgba == bRgba) << name << ": the samples differ";
}

// The quick way takes `bytes` at `offset` or not, as `quick` says; either way the picture that
// TPngImage decodes is libpng's, or its refusal is.
void ExpectDecodedAsLibpngDoes(const std::string& name, const std::string& bytes, bool quick,
                               size_t offset = 0) {
  const Outcome reference = ByLibpng(bytes, offset);
  std::vector<uint8_t> rgba;
  const std::optional<DecodedPng> plain = DecodePlainPng(bytes, offset, rgba);
  // Checked in both directions: taking a file that should be left to libpng fails just as leaving
  // a plain one does.
  EXPECT_EQ(plain.has_value(), quick) << name;
  if (plain) {
    // The quick way must not accept what libpng refuses. A failed ASSERT leaves this function
    // only, so the caller goes on to its next picture.
    ASSERT_EQ(reference.error, "") << name;
    ExpectSame(*plain, rgba, reference.png, reference.rgba, name);
  }
  TPngImage image;
  try {
    const size_t taken = image.LoadFromStream(bytes, offset);
    ASSERT_EQ(reference.error, "") << name;
    // LoadFromStream returns the number of bytes used, while `end` is a position in `bytes`: a
    // file of n bytes at offset 4 has `end` at n + 4 and returns n.
    EXPECT_EQ(taken, reference.png.end - offset) << name;
    std::vector<uint8_t> samples;
    for (int y = 0; y < image.Height(); ++y) {
      // Rows are fetched one by one through Row and joined without gaps, four bytes a pixel, to
      // match the layout of the reference.
      samples.insert(samples.end(), image.Row(y), image.Row(y) + 4 * image.Width());
    }
    ExpectSame(
        {image.Width(), image.Height(), image.ColourType(), image.HasAlpha(), taken + offset},
        samples, reference.png, reference.rgba, name);
  } catch (const std::runtime_error& e) {
    // This also catches a refusal of something libpng accepts, since the reference error is then
    // empty and the message is not.
    EXPECT_EQ(e.what(), reference.error) << name;
  }
}

TEST(PngDecoding, TheSkinsPicturesAreDecodedTheQuickWayWithLibpngsSamples) {
  size_t pictures = 0;
  for (const char* folder : {"/skin", "/layout"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(SKIN_ART_DIR + std::string(folder))) {
      if (entry.path().extension() != ".png") continue;
      ExpectDecodedAsLibpngDoes(entry.path().filename().string(), test::ReadFile(entry.path()),
                                true);
      ++pictures;
    }
  }
  // Without a minimum, a folder with no pictures in it would let the test pass having compared
  // nothing.
  EXPECT_GT(pictures, 20u);
}

TEST(PngDecoding, PlainFilesAreDecodedTheQuickWayAndTheRestAsLibpngDecidesThem) {
  const Picture plain = Rgba(37, 23);
  const std::string file = File(plain);
  // Position of the first byte of the zlib stream: 8 of signature, 25 of IHDR chunk, then 8 for
  // the length and type of IDAT, which makes 41.
  const size_t dataAt = test::kPngSignature.size() + plain.header.size() + 8;
  const std::vector<uint8_t> rgb = Samples(19, 11, 3, 3);
  const Picture rgbPicture{test::PngHeader(19, 11, 8, 2),
                           test::Zlib(Filtered(rgb, 19, 3, {4, 3, 2, 1, 0}))};
  std::string wrongData = file;
  // One bit flipped in the compressed bytes. The case below cuts this data out and wraps it again,
  // so that its CRC fits and the damage shows in the zlib stream.
  wrongData[dataAt + 20] ^= 0x40;
  std::string wrongCrc = file;
  // The CRC follows the data directly, so this is its first byte.
  wrongCrc[dataAt + plain.data.size()] ^= 1;
  // The length is given because the text holds a zero byte, at which a plain literal would end: 5
  // + 1 + 7 = 13.
  const std::string text = Chunk("tEXt", std::string("Title\0Orvalis", 13));
  std::string wrongTextCrc = File(plain, text);
  wrongTextCrc[test::kPngSignature.size() + plain.header.size() + text.size() - 1] ^= 1;
  std::string wrongAdler = plain.data;
  // A zlib stream ends with its Adler-32 checksum. File computes the chunk's CRC over the altered
  // bytes, so the inner checksum alone is wrong.
  wrongAdler.back() ^= 1;
  const std::string moreRows = test::Zlib(Filtered(Samples(37, 24, 4, 7), 37, 4, {0, 1, 2, 3, 4}));
  struct Case {
    const char* name;
    std::string bytes;
    // False says that the quick way must decline, not that the file is bad: whether it decodes is
    // then up to libpng.
    bool quick;
    size_t offset = 0;
  } cases[] = {
      {"RGBA, every filter", file, true},
      {"RGBA, one pixel", File(Rgba(1, 1, {4})), true},
      {"RGBA, one column of Paeth and average rows", File(Rgba(1, 9, {3, 4})), true},
      {"RGB, every filter, opaque", File(rgbPicture), true},
      {"after other bytes, as in the pack", "pack" + file + "next", true, 4},
      {"the data in three chunks and an empty one",
       test::kPngSignature + plain.header + Chunk("IDAT", plain.data.substr(0, 5)) +
           Chunk("IDAT", "") + Chunk("IDAT", plain.data.substr(5, 100)) +
           Chunk("IDAT", plain.data.substr(105)) + Chunk("IEND", ""),
       true},
      {"text and colour chunks around the data",
       File(plain, text + Chunk("gAMA", BigEndian(45455)) + Chunk("sRGB", "\0"),
            Chunk("tIME", std::string(7, '\1'))),
       true},
      {"a transparent colour", File(rgbPicture, Chunk("tRNS", std::string(6, '\0'))), false},
      {"a chunk libpng does not know", File(plain, Chunk("vpAg", std::string(9, '\0'))), false},
      {"a suggested palette", File(plain, Chunk("PLTE", std::string(6, '\3'))), false},
      {"16 bits",
       File({test::PngHeader(5, 4, 16, 6), test::Zlib(Filtered(Samples(5, 4, 8, 1), 5, 8, {1}))}),
       false},
      {"grey",
       File({test::PngHeader(5, 4, 8, 0), test::Zlib(Filtered(Samples(5, 4, 1, 1), 5, 1, {2}))}),
       false},
      {"interlaced", File({test::PngHeader(1, 1, 8, 6, 1), test::Zlib(std::string(5, '\0'))}),
       false},
      {"a text chunk's CRC wrong", wrongTextCrc, false},
      {"the data's CRC wrong", wrongCrc, false},
      {"the data damaged, its CRC made right",
       test::kPngSignature + plain.header +
           Chunk("IDAT", wrongData.substr(dataAt, plain.data.size())) + Chunk("IEND", ""),
       false},
      {"the zlib checksum wrong", File({plain.header, wrongAdler}), false},
      {"a row more than the header says", File({plain.header, moreRows}), false},
      {"a row fewer", File({test::PngHeader(37, 24, 8, 6), plain.data}), false},
      {"bytes after the zlib stream", File({plain.header, plain.data + "xy"}), false},
      {"a filter that does not exist", File(Rgba(6, 5, {1, 7})), false},
      {"the data broken by another chunk",
       test::kPngSignature + plain.header + Chunk("IDAT", plain.data.substr(0, 50)) + text +
           Chunk("IDAT", plain.data.substr(50)) + Chunk("IEND", ""),
       false},
      {"no IEND", file.substr(0, file.size() - 12), false},
      {"cut inside the data", file.substr(0, dataAt + 40), false},
      {"no data", test::kPngSignature + plain.header + Chunk("IEND", ""), false},
      {"a header of another length",
       test::kPngSignature + Chunk("IHDR", plain.header.substr(8, 13) + "x") +
           Chunk("IDAT", plain.data) + Chunk("IEND", ""),
       false},
      {"wider than a surface can be",
       File({test::PngHeader(40'000, 1, 8, 6), test::Zlib(std::string(160'001, '\0'))}), false},
      {"not a PNG", "GIF89a" + file, false},
  };
  for (const Case& c : cases) ExpectDecodedAsLibpngDoes(c.name, c.bytes, c.quick, c.offset);
}

}  // namespace
}  // namespace orvalis::ui
