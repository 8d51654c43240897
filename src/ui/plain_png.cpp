#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/png_decoding.h"
#include "ui/png_image.h"

namespace orvalis::ui {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr int kRgb = TPngImage::kRgb;
constexpr int kRgba = TPngImage::kRgba;
// libpng refuses any chunk longer than 8,000,000 bytes but image data; a plain picture's other
// chunks are far shorter.
constexpr uint32_t kLongestOtherChunk = 1 << 20;

uint32_t Big32(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The ancillary chunks whose content libpng reads without changing the samples asked of it
// (at worst it warns and drops them). tRNS is not among them: it adds an alpha channel.
bool LeavesSamplesAlone(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"bKGD", "cHRM", "gAMA", "iCCP", "iTXt", "pHYs",
                                                "sBIT", "sRGB", "tEXt", "tIME", "zTXt"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

uint8_t Paeth(uint8_t left, uint8_t above, uint8_t aboveLeft) {
  const int toLeft = std::abs(above - aboveLeft);
  const int toAbove = std::abs(left - aboveLeft);
  const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
  return toAbove <= toAboveLeft ? above : aboveLeft;
}

// Undoes the row filter `filter` of `count` bytes at `in` (`step` bytes a pixel) into `out`,
// with the row above already undone at `above`. `out` may lie before `in` in the same buffer:
// each byte is read before anything after it is written. False for a filter that is none of
// the five.
bool Unfilter(uint8_t filter, const uint8_t* in, const uint8_t* above, uint8_t* out, size_t count,
              size_t step) {
  switch (filter) {
    case 0:
      for (size_t i = 0; i < count; ++i) out[i] = in[i];
      return true;
    case 1:
      for (size_t i = 0; i < step; ++i) out[i] = in[i];
      for (size_t i = step; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - step]);
      return true;
    case 2:
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i] / 2);
      for (size_t i = step; i < count; ++i) {
        out[i] = static_cast<uint8_t>(in[i] + (out[i - step] + above[i]) / 2);
      }
      return true;
    case 4:
      for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
      for (size_t i = step; i < count; ++i) {
        out[i] = static_cast<uint8_t>(in[i] + Paeth(out[i - step], above[i], above[i - step]));
      }
      return true;
    default:
      return false;
  }
}

// The filtered rows, inflated: exactly `size` bytes from one zlib stream that fills the image
// data and ends with it.
bool Inflate(std::string_view stream, uint8_t* out, size_t size) {
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return false;
  size_t used = 0;
  return libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), out, size,
                                       &used, nullptr) == LIBDEFLATE_SUCCESS &&
         used == stream.size();
}

// RGBA rows undone where they were inflated, each moved down by the filter bytes before it.
bool UnfilterRgbaInPlace(uint8_t* data, size_t width, size_t height) {
  const size_t rowBytes = width * 4;
  const std::vector<uint8_t> zeros(rowBytes, 0);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = data + y * (rowBytes + 1);
    uint8_t* out = data + y * rowBytes;
    const uint8_t* above = y == 0 ? zeros.data() : out - rowBytes;
    if (!Unfilter(in[0], in + 1, above, out, rowBytes, 4)) return false;
  }
  return true;
}

// RGB rows undone one by one and widened to RGBA, opaque.
bool UnfilterRgb(const uint8_t* data, size_t width, size_t height, uint8_t* rgba) {
  const size_t rowBytes = width * 3;
  std::vector<uint8_t> rows(2 * rowBytes, 0);
  uint8_t* above = rows.data();
  uint8_t* row = rows.data() + rowBytes;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = data + y * (rowBytes + 1);
    if (!Unfilter(in[0], in + 1, above, row, rowBytes, 3)) return false;
    uint8_t* out = rgba + y * width * 4;
    for (size_t x = 0; x < width; ++x) {
      out[4 * x] = row[3 * x];
      out[4 * x + 1] = row[3 * x + 1];
      out[4 * x + 2] = row[3 * x + 2];
      out[4 * x + 3] = 0xFF;
    }
    std::swap(above, row);
  }
  return true;
}

}  // namespace

std::optional<DecodedPng> DecodePlainPng(std::string_view bytes, size_t offset,
                                         std::vector<uint8_t>& rgba) {
  if (offset > bytes.size() || bytes.size() - offset < kSignature.size() ||
      bytes.substr(offset, kSignature.size()) != kSignature) {
    return std::nullopt;
  }
  DecodedPng png;
  size_t filteredSize = 0;
  // The image data: one chunk's as it stands, several chunks' joined.
  std::string_view stream;
  std::string joined;
  bool dataSeen = false, dataEnded = false;
  for (size_t at = offset + kSignature.size();;) {
    if (bytes.size() - at < 12) return std::nullopt;
    const uint32_t length = Big32(bytes, at);
    if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length) return std::nullopt;
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view data = bytes.substr(at + 8, length);
    if (libdeflate_crc32(0, bytes.data() + at + 4, length + 4) != Big32(bytes, at + 8 + length)) {
      return std::nullopt;
    }
    at += 12 + size_t{length};
    if (filteredSize == 0) {
      // The header, first of all.
      if (type != "IHDR" || length != 13) return std::nullopt;
      const uint32_t width = Big32(data, 0), height = Big32(data, 4);
      const auto depth = static_cast<uint8_t>(data[8]), colour = static_cast<uint8_t>(data[9]);
      if (width == 0 || height == 0 || width > kLargestSurfaceSide ||
          height > kLargestSurfaceSide || uint64_t{width} * height > kMostPngPixels || depth != 8 ||
          (colour != kRgb && colour != kRgba) || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return std::nullopt;
      }
      png.width = static_cast<int>(width);
      png.height = static_cast<int>(height);
      png.colourType = colour;
      png.hasAlpha = colour == kRgba;
      filteredSize = size_t{height} * (1 + size_t{width} * (colour == kRgba ? 4 : 3));
      continue;
    }
    if (type == "IDAT") {
      // libpng refuses an image data chunk longer than the rows with zlib's most overhead; this
      // bound is below its own.
      if (dataEnded || length > filteredSize + 6 + 5 * (filteredSize / 32566 + 1)) {
        return std::nullopt;
      }
      if (!dataSeen) {
        stream = data;
      } else {
        if (joined.empty()) joined.assign(stream);
        joined.append(data);
        stream = joined;
      }
      dataSeen = true;
      continue;
    }
    dataEnded = dataSeen;
    if (type == "IEND") {
      if (length != 0 || !dataSeen) return std::nullopt;
      png.end = at;
      break;
    }
    if (!LeavesSamplesAlone(type) || length > kLongestOtherChunk) return std::nullopt;
  }

  const auto width = static_cast<size_t>(png.width), height = static_cast<size_t>(png.height);
  if (png.colourType == kRgba) {
    // Inflated into the pixels' own buffer, and undone there.
    rgba.resize(filteredSize);
    if (!Inflate(stream, rgba.data(), filteredSize) ||
        !UnfilterRgbaInPlace(rgba.data(), width, height)) {
      return std::nullopt;
    }
    rgba.resize(width * height * 4);
    return png;
  }
  std::vector<uint8_t> filtered(filteredSize);
  if (!Inflate(stream, filtered.data(), filteredSize)) return std::nullopt;
  rgba.resize(width * height * 4);
  if (!UnfilterRgb(filtered.data(), width, height, rgba.data())) return std::nullopt;
  return png;
}

}  // namespace orvalis::ui
