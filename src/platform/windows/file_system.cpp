/*
 * Identifies, renames and swaps files and folders through Win32 calls. Where Linux offers
 * something that has no counterpart here, the function gives a fixed answer. A failed rename
 * returns false through Failed(), and ReplaceFolder takes care that errno still tells the first
 * cause.
 */
#include "platform/file_system.h"

#include "platform/windows/system_text.h"

namespace orvalis::platform {
namespace {

using windows::Failed;
using windows::Wide;

// FILETIME counts 100-nanosecond steps since 1601; the identity counts nanoseconds since 1970.
constexpr int64_t kUnixEpochInFileTime = 116'444'736'000'000'000;

}  // namespace

std::optional<FileIdentity> PlainFileIdentity(const std::string& path) {
  // Access 0 asks for the attributes alone. The reparse flag opens a link itself instead of its
  // target, so that the test below can turn it away.
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
  const auto written = static_cast<int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  // A file written one second after the start of 1970 is 10,000,000 steps past the epoch, which
  // gives 1,000,000,000 nanoseconds.
  return FileIdentity{static_cast<int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)),
                      (written - kUnixEpochInFileTime) * 100,
                      join(info.nFileIndexHigh, info.nFileIndexLow)};
}

bool IsExecutableFile(const std::string&) { return false; }

bool RenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Failed();
}

// Windows has no call that flushes a folder for an ordinary user; a rename made with
// MOVEFILE_WRITE_THROUGH is on the disk when it returns.
bool SyncFolder(const std::string&) { return true; }

const bool kFoldersSwitchByLink = false;

// Swaps by two renames, so for a moment nothing stands at `folder`. `keepOldAs` must not exist
// yet, because neither rename may replace anything.
bool ReplaceFolder(const std::string& folder, const std::string& replacement,
                   const std::string& keepOldAs) {
  const std::wstring shown = Wide(folder), next = Wide(replacement), old = Wide(keepOldAs);
  if (!::MoveFileExW(shown.c_str(), old.c_str(), MOVEFILE_WRITE_THROUGH)) return Failed();
  if (::MoveFileExW(next.c_str(), shown.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  Failed();
  // Renaming the old folder back can change errno, so the reason the replacement could not move in
  // is kept across it.
  const int error = errno;
  ::MoveFileExW(old.c_str(), shown.c_str(), MOVEFILE_WRITE_THROUGH);
  errno = error;
  return false;
}

}  // namespace orvalis::platform
