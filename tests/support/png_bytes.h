#pragma once
// PNG datastreams put together chunk by chunk, for the decoding tests: whatever a test needs,
// damage included.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace orvalis::test {

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

inline std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A chunk with its length and its CRC.
inline std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return BigEndian(static_cast<uint32_t>(data.size())) + body + BigEndian(crc);
}

// The IHDR chunk; compression and filter method 0.
inline std::string PngHeader(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour,
                             uint8_t interlace = 0) {
  return Chunk("IHDR", BigEndian(width) + BigEndian(height) +
                           std::string{static_cast<char>(depth), static_cast<char>(colour), '\0',
                                       '\0', static_cast<char>(interlace)});
}

// `raw` as one zlib stream.
inline std::string Zlib(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  return packed;
}

}  // namespace orvalis::test
