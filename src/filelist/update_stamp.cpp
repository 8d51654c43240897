/*
 * Keeps the publication stamp on disk as the eight bytes of a double, lowest byte first whatever
 * the machine's own order. Reading and writing must agree on that layout, and a stamp of 0.0
 * stands for none, which IsFullCheck turns into a full check.
 */
#include "filelist/update_stamp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "filelist/file_record.h"
#include "platform/files.h"
#include "platform/process.h"

namespace orvalis::filelist {

double ReadStamp(const std::string& path) {
  uint8_t bytes[8] = {};
  if (!platform::FileExists(path)) return 0.0;
  platform::FileHandle file = platform::OpenForReading(path);
  if (!file.IsOpen()) {
    throw std::runtime_error("Cannot open " + path + ": " +
                             platform::ErrorDescription(platform::LastErrorCode()));
  }
  size_t filled = 0;
  // A read may return fewer bytes than asked, so it repeats until eight are there; after an early
  // end or an error the remaining bytes stay zero.
  while (filled < sizeof bytes) {
    const int64_t n = file.Read(bytes + filled, static_cast<int64_t>(sizeof bytes - filled));
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  uint64_t bits = 0;
  // Starts at the last byte, the highest one, so that bytes[0] ends up lowest.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  double stamp = 0.0;
  std::memcpy(&stamp, &bits, sizeof stamp);
  return stamp;
}

void WriteStamp(const std::string& path, double stamp, const std::string& temporarySuffix) {
  uint64_t bits = 0;
  std::memcpy(&bits, &stamp, sizeof bits);
  std::string bytes(8, '\0');
  // 1.0, with the bits 0x3ff0000000000000, is written as six zero bytes, then f0 and 3f.
  for (char& byte : bytes) {
    byte = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  try {
    // Through a temporary name: a link at the stamp's path is replaced, never written through,
    // and a crash leaves the old stamp or the new one, never a torn one.
    platform::WriteWholeFile(path, bytes, 0644, temporarySuffix);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + error.what());
  }
}

std::string StampPath(const std::u16string& folder) {
  // FolderPart keeps its last separator, so the file name can follow directly.
  return platform::LauncherFolder() + LocalPath(FolderPart(folder)) + kStampFileName;
}

bool IsFullCheck(bool fullCheck, double storedStamp) { return fullCheck || storedStamp == 0.0; }

}  // namespace orvalis::filelist
