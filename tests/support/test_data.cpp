#include "test_data.h"

#include <random>

namespace orvalis::test {

std::string MakeContent(size_t size, unsigned seed) {
  static const char* kWords[] = {"orvalis ", "castle ", "sword ", "dragon ", "\n", "42 "};
  std::mt19937 random(seed);
  std::string content;
  while (content.size() < size) content += kWords[random() % 6];
  content.resize(size);
  return content;
}

std::string MakeNoise(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return content;
}

}  // namespace orvalis::test
