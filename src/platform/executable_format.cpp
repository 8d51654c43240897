#include "platform/executable_format.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/process.h"

namespace orvalis::platform {
namespace {

// A PE header may sit anywhere in the first kilobytes; the usual ones sit in the first few
// hundred bytes.
constexpr int64_t kHeaderBytes = 4096;

uint32_t Little(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string ProcessorName(uint32_t machine, bool elf) {
  if (elf) {
    switch (machine) {
      case 0x3E:
        return "x86_64";
      case 0xB7:
        return "arm64";
      case 0x03:
        return "x86";
    }
  } else {
    switch (machine) {
      case 0x8664:
        return "x86_64";
      case 0xAA64:
        return "arm64";
      case 0x014C:
        return "x86";
    }
  }
  return std::to_string(machine);
}

}  // namespace

std::optional<std::string> ExecutableSystem(std::string_view header) {
  if (header.size() >= 20 && header.substr(0, 4) ==
                                 "\x7f"
                                 "ELF") {
    // ELF: the data encoding at 5 (1: little-endian, the only one this reads), e_machine at 18.
    if (header[5] != 1) return std::nullopt;
    return "linux-" + ProcessorName(Little(header, 18, 2), true);
  }
  if (header.size() >= 0x40 && header.substr(0, 2) == "MZ") {
    // PE: the offset of "PE\0\0" at 0x3C, the machine right after it.
    const uint32_t pe = Little(header, 0x3C, 4);
    if (pe > header.size() || header.size() - pe < 6 ||
        header.substr(pe, 4) != std::string_view("PE\0\0", 4))
      return std::nullopt;
    return "windows-" + ProcessorName(Little(header, pe + 4, 2), false);
  }
  return std::nullopt;
}

std::optional<std::string> ExecutableSystemOfFile(const std::string& path) {
  FileHandle file = OpenForReading(path);
  if (!file.IsOpen()) return std::nullopt;
  std::string header(kHeaderBytes, '\0');
  int64_t filled = 0;
  while (filled < kHeaderBytes) {
    const int64_t n = file.Read(header.data() + filled, kHeaderBytes - filled);
    if (n <= 0) break;
    filled += n;
  }
  header.resize(static_cast<size_t>(filled));
  return ExecutableSystem(header);
}

const std::optional<std::string>& ThisProgramSystem() {
  static const std::optional<std::string> system = ExecutableSystemOfFile(ExecutablePath());
  return system;
}

}  // namespace orvalis::platform
