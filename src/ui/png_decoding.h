#pragma once
// The two ways a PNG datastream becomes 8-bit RGBA rows. libpng decodes every kind of PNG. The
// common kind (8-bit RGB or RGBA, not interlaced, every chunk's CRC right, its image data
// inflated to exactly its rows, no chunk that could change the samples) is decoded without it
// as well, inflated by libdeflate several times faster than zlib does: the skin's pictures are
// all of that kind, and inflating is most of their decoding. A datastream the quick way does not
// take is left to libpng, so that each one is accepted or refused as libpng alone would, with
// the same samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvalis::ui {

// The most pixels a picture may have: far more than a launcher's skin needs, little enough that
// a small file claiming a huge picture cannot make the program reserve gigabytes.
inline constexpr uint64_t kMostPngPixels = uint64_t{1} << 24;

struct DecodedPng {
  int width = 0;
  int height = 0;
  int colourType = 0;     // as the header states it
  bool hasAlpha = false;  // an alpha channel or a tRNS chunk
  size_t end = 0;         // the offset just after the IEND chunk
};

// The datastream at `offset` of `bytes` decoded the quick way into `rgba` (the alpha of an RGB
// picture 255); nothing when libpng must decide (`rgba` then holds nothing of use). Pictures
// with more than kMostPngPixels, or a side longer than kLargestSurfaceSide, are left to libpng.
std::optional<DecodedPng> DecodePlainPng(std::string_view bytes, size_t offset,
                                         std::vector<uint8_t>& rgba);

// The same by libpng, for every kind of PNG: palettes, grey, 16 bits and transparency are
// widened to 8-bit RGBA, interlacing undone. Throws std::runtime_error with libpng's message
// (or our refusal of a picture too large) when the bytes there are no valid PNG.
DecodedPng DecodeWithLibpng(std::string_view bytes, size_t offset, std::vector<uint8_t>& rgba);

}  // namespace orvalis::ui
