/*
 * Makes byte strings from seeded generators, so the same size and seed give the same bytes again,
 * and lays out minimal ELF and PE headers.
 */
#include "test_data.h"

#include <random>

namespace orvalis::test {

std::string MakeContent(size_t size, unsigned seed) {
  static const char* kWords[] = {"orvalis ", "castle ", "sword ", "dragon ", "\n", "42 "};
  std::mt19937 random(seed);
  std::string content;
  while (content.size() < size) content += kWords[random() % 6];
  // The last word may overshoot: for size 10, "orvalis " and "castle " make 15 bytes, cut to
  // "orvalis ca".
  content.resize(size);
  return content;
}

std::string MakeNoise(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return content;
}

std::string ProgramHeader(const std::string& format, unsigned machine) {
  std::string header(0x200, '\0');
  const auto put16 = [&](size_t at, unsigned value) {
    header[at] = static_cast<char>(value & 0xFF);
    header[at + 1] = static_cast<char>(value >> 8 & 0xFF);
  };
  if (format == "elf") {
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 2;  // 64-bit
    header[5] = 1;  // little-endian
    put16(18, machine);
  } else {
    header.replace(0, 2, "MZ");
    header[0x3C] = 0x40;
    // The explicit length keeps the two NUL bytes, which a plain C string would lose.
    header.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(0x44, machine);
  }
  return header;
}

}  // namespace orvalis::test
