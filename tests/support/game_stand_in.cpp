// Stands in for the game's client in the Windows window tests: writes the folder it was started
// in, and a line feed, to started-in.txt there.

#include <cstdio>
#include <filesystem>
#include <fstream>

int main() {
  std::ofstream("started-in.txt", std::ios::binary)
      << std::filesystem::current_path().string() << '\n';
  return 0;
}
