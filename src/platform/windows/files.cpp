#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text.h"
#include "platform/windows/system_text.h"

namespace orvalis::platform {
namespace {

using windows::Failed;
using windows::Narrow;
using windows::Wide;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Wide(path).c_str()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The name has to be longer than the ending, so a file called just ".txt" does not match ".txt".
// Letter case counts.
bool NameEndsWith(std::wstring_view name, const std::wstring& ending) {
  return name.size() > ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// Walks the folder `path` (ending with a separator), whose path below the walk's root is
// `relative` (empty, or ending with a separator).
void WalkFolder(const std::wstring& path, const std::string& relative,
                const std::vector<std::wstring>& endings,
                const std::function<void(const std::string&, size_t)>& found) {
  WIN32_FIND_DATAW item{};
  const HANDLE search =
      ::FindFirstFileExW((path + L"*").c_str(), FindExInfoBasic, &item, FindExSearchNameMatch,
                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A folder that cannot be listed adds nothing, and the walk goes on with the rest.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = item.cFileName;
    // Following these two entries would walk the same folders without end.
    if (name == L"." || name == L"..") continue;
    // Links and junctions are neither followed nor reported.
    if ((item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Both paths grow together: `path` is what the system searches, `relative` is what the
      // caller sees. With the root C:\a, the file C:\a\b\c.txt is reported as b\c.txt.
      WalkFolder(path + std::wstring(name) + L'\\', relative + Narrow(name) + '\\', endings, found);
      continue;
    }
    for (size_t i = 0; i < endings.size(); ++i) {
      if (!NameEndsWith(name, endings[i])) continue;
      found(relative + Narrow(name), i);
      // A file is reported once, for the first ending in the list that fits: with ".gz" before
      // ".tar.gz", the name x.tar.gz is reported with index 0.
      break;
    }
  } while (::FindNextFileW(search, &item));
  ::FindClose(search);
}

}  // namespace

// Reads errno, not the Win32 last error, so call it before anything else can set errno.
int LastErrorCode() { return errno; }

std::string ErrorDescription(int code) {
  // The texts a Linux build gives, so that a message reads alike on both systems (the C
  // library's own are terser, and some are wrong: "Resource device" for EBUSY).
  switch (code) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EEXIST:
      return "File exists";
    case ENOSPC:
      return "No space left on device";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case ENOTEMPTY:
      return "Directory not empty";
    case ENOMEM:
      return "Cannot allocate memory";
    case EROFS:
      return "Read-only file system";
    case EBADF:
      return "Bad file descriptor";
    case EXDEV:
      return "Invalid cross-device link";
    case ENAMETOOLONG:
      return "File name too long";
    case ELOOP:
      return "Too many levels of symbolic links";
    case EINVAL:
      return "Invalid argument";
    case EIO:
      return "Input/output error";
    default:
      return std::strerror(code);
  }
}

// The attributes are those of the path itself, not of a link's target, so a link to a file counts
// here even when its target is gone. IsPlainFile leaves links out.
bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  // The failure value has all its bits set, the folder bit among them, so without the first test a
  // missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

void ForEachFileEndingWith(
    const std::string& folder, const std::vector<std::string>& endings,
    const std::function<void(const std::string& relative, size_t ending)>& found) {
  std::wstring root = Wide(folder);
  // WalkFolder appends "*" to the path: without the separator, C:\data would search for C:\data*
  // beside the folder. An empty root stays empty and means the working folder.
  if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
  std::vector<std::wstring> wideEndings;
  for (const std::string& ending : endings) wideEndings.push_back(Wide(ending));
  WalkFolder(root, "", wideEndings, found);
}

DiskSpace SpaceOf(const std::string& path) {
  ULARGE_INTEGER available{}, total{};
  // `available` is what this user may still take, which a quota can make less than the free space
  // of the volume.
  if (!::GetDiskFreeSpaceExW(Wide(path).c_str(), &available, &total, nullptr)) return {};
  return {static_cast<int64_t>(available.QuadPart), static_cast<int64_t>(total.QuadPart)};
}

bool MakeDirectory(const std::string& path) {
  return ::CreateDirectoryW(Wide(path).c_str(), nullptr) || Failed();
}

bool SetWorkingFolder(const std::string& folder) {
  return ::SetCurrentDirectoryW(Wide(folder).c_str()) || Failed();
}

bool FileHandle::IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

// Keeps errno, so a caller can close the file after a failure and still report the failure's
// cause. Closing twice does no harm.
void FileHandle::Close() {
  if (IsOpen()) {
    const int saved = errno;
    ::CloseHandle(file_);
    errno = saved;
    file_ = INVALID_HANDLE_VALUE;
  }
}

// The caller owns the handle from here on and has to close it; this object no longer will.
NativeFile FileHandle::Release() {
  NativeFile file = file_;
  file_ = INVALID_HANDLE_VALUE;
  return file;
}

int64_t FileHandle::Read(void* data, int64_t size) {
  DWORD read = 0;
  // ReadFile takes a 32-bit count, so one call asks for 1 GiB at most. A caller that wants more
  // has to call again; 0 means the end of the file.
  const auto wanted = static_cast<DWORD>(std::min<int64_t>(size, 1 << 30));
  if (!::ReadFile(file_, data, wanted, &read, nullptr)) {
    Failed();
    return -1;
  }
  return read;
}

int64_t FileHandle::ReadAtOffset(uint64_t offset, void* data, int64_t size) {
  OVERLAPPED at{};
  // The offset travels in two halves: 5 GiB, 0x140000000, becomes 0x40000000 and 1. On a handle
  // opened for ordinary blocking use, this read also moves the file position, so a later Read goes
  // on from behind it.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const auto wanted = static_cast<DWORD>(std::min<int64_t>(size, 1 << 30));
  if (!::ReadFile(file_, data, wanted, &read, &at)) {
    // With an explicit offset, a read at or past the end fails with this code instead of
    // succeeding with no bytes; it is turned into the 0 that Read gives there.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    {
      Failed();
      return -1;
    }
  }
  return read;
}

int64_t FileHandle::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file_, &size)) {
    Failed();
    return -1;
  }
  return size.QuadPart;
}

bool FileHandle::Flush() { return ::FlushFileBuffers(file_) || Failed(); }

FileHandle FileHandle::Duplicate() const {
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, file_, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    Failed();
    return FileHandle();
  }
  return FileHandle(copy);
}

// Goes on until everything is written or a call fails. The result is the count that was written,
// so anything less than `size` means failure.
int64_t FileHandle::Write(const void* data, int64_t size) {
  const auto* bytes = static_cast<const char*>(data);
  int64_t written = 0;
  while (written < size) {
    DWORD n = 0;
    const auto wanted = static_cast<DWORD>(std::min<int64_t>(size - written, 1 << 30));
    if (!::WriteFile(file_, bytes + written, wanted, &n, nullptr)) {
      Failed();
      break;
    }
    // A call that succeeds without taking a byte would otherwise repeat forever.
    if (n == 0) break;
    written += n;
  }
  return written;
}

FileHandle OpenForReading(const std::string& path) {
  const std::wstring name = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // Opening a folder this way would fail as a lack of rights; asking first allows the fitting
  // error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return FileHandle();
  }
  // Full sharing lets others write, rename or delete the file while it is being read.
  FileHandle file(::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsOpen()) {
    Failed();
    return file;
  }
  // A pipe, console or device is no file to read to its end.
  if (::GetFileType(file.Native()) != FILE_TYPE_DISK) {
    file.Close();
    errno = EINVAL;
  }
  return file;
}

FileHandle CreateAfresh(const std::string& path, unsigned /*mode*/) {
  const std::wstring name = Wide(path);
  // DeleteFileW removes a link itself, never its target; a folder stays and makes the exclusive
  // creation below fail.
  if (!::DeleteFileW(name.c_str())) {
    const DWORD code = ::GetLastError();
    // Nothing to delete is the ordinary case. A folder is let through, so that the creation below
    // reports it.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && !DirectoryExists(path)) {
      Failed();
      return FileHandle();
    }
  }
  // CREATE_NEW fails when something has appeared at the path since the deletion, instead of
  // opening it. While the handle is open, others may read the file but not write or delete it.
  FileHandle file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsOpen()) Failed();
  return file;
}

// Takes up a partly written file again: keeps its first `length` bytes, drops the rest and stands
// ready to write behind them. The checks are made on the open handle, so they concern the very
// file that is then cut.
FileHandle OpenToContinue(const std::string& path, int64_t length) {
  FileHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsOpen()) {
    Failed();
    return file;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.Native(), &information)) {
    Failed();
    return FileHandle();
  }
  const int64_t size =
      static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow);
  // The open does not follow a link, so a link shows up here and is refused. A file shorter than
  // `length` is refused too, since setting its end there would lengthen it with bytes nobody
  // wrote.
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
          0 ||
      size < length) {
    errno = EINVAL;
    return FileHandle();
  }
  // With a second hard link, cutting and writing would change the file under its other name as
  // well.
  if (information.nNumberOfLinks != 1) {
    errno = EMLINK;
    return FileHandle();
  }
  LARGE_INTEGER at{};
  at.QuadPart = length;
  // The end is set at the current position, so the move has to come first. With 1500 bytes and a
  // `length` of 1000, the last 500 go and the next Write starts at 1000.
  if (!::SetFilePointerEx(file.Native(), at, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file.Native())) {
    Failed();
    return FileHandle();
  }
  return file;
}

void MakeExecutable(const std::string& /*path*/) {}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) || Failed(); }

void StartWriteBack(FileHandle& /*file*/, int64_t /*offset*/, int64_t /*length*/) {
  // Windows writes back on its own; it offers no hint for a range.
}

bool ReplacementFile::Flush() { return file_.Flush(); }

// Moves the finished temporary file over the final path. The handle is closed first, because an
// open one that does not share deletion blocks the rename. On failure the temporary file is
// deleted and errno gives the reason.
bool ReplacementFile::Commit() {
  // Windows has no permission bits to carry over: the mode and the execute bits are the
  // Linux build's.
  file_.Close();
  const std::wstring temporary = Wide(temporaryPath_);
  const std::wstring final = Wide(finalPath_);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  bool moved = ::MoveFileExW(temporary.c_str(), final.c_str(), kFlags);
  if (!moved && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file is replaced as on Linux, where only the folder's rights count.
    const DWORD attributes = ::GetFileAttributesW(final.c_str());
    // Only the read-only mark is taken off, the other attributes stay, and the move is tried once
    // more.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(final.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      moved = ::MoveFileExW(temporary.c_str(), final.c_str(), kFlags);
    }
  }
  if (!moved) {
    DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
      // Windows refuses to replace a file that someone holds open without letting others delete
      // it, and says "access denied": tell that from a real lack of rights.
      const HANDLE probe = ::CreateFileW(final.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        code = ERROR_SHARING_VIOLATION;
      }
      if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    }
    // A folder at the final path also shows up as "access denied"; it is reported as EISDIR.
    const bool folder = code == ERROR_ACCESS_DENIED && DirectoryExists(finalPath_);
    ::DeleteFileW(temporary.c_str());
    // Worked out from the saved code, since deleting the temporary file can change the last error.
    errno = folder ? EISDIR : windows::ErrnoOf(code);
    return false;
  }
  // After the move no file is left under the temporary name.
  temporaryPath_.clear();
  return true;
}

std::string RealPath(const std::string& path) {
  // Opening the path follows every link and junction on the way; the handle then names the
  // file where it really is.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Failed();
    return "";
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    // The result is the length without the terminating null when the name fits, and the room
    // needed with it when it does not. A name of 300 characters first gives 301; the buffer grows
    // to that, and the second call gives 300, which ends the loop.
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      Failed();
      ::CloseHandle(file);
      return "";
    }
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length);
  }
  ::CloseHandle(file);
  // Takes off the long-path prefix. The network form is tested first because it begins with the
  // plain one: \\?\UNC\server\share becomes \\server\share, and \\?\C:\a becomes C:\a.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  return windows::Narrow(name);
}

// Compares text only, so both paths should come from RealPath: a ".." or a link in them is not
// resolved here. An empty path, which is what RealPath gives on failure, is within nothing.
bool PathIsWithin(const std::string& resolved, const std::string& resolvedRoot) {
  if (resolved.empty() || resolvedRoot.empty() || resolved.size() < resolvedRoot.size()) {
    return false;
  }
  // Names differ in letter case only where NTFS is told to; the usual folders do not.
  const auto sameLetter = [](char a, char b) {
    if (IsSeparator(a) && IsSeparator(b)) return true;
    return AsciiLower(a) == AsciiLower(b);
  };
  for (size_t i = 0; i < resolvedRoot.size(); ++i) {
    if (!sameLetter(resolved[i], resolvedRoot[i])) return false;
  }
  return resolved.size() == resolvedRoot.size() || IsSeparator(resolvedRoot.back()) ||
         IsSeparator(resolved[resolvedRoot.size()]);
}

bool SyncFileSystem(const std::string& /*path*/) {
  // Flushing a whole volume needs an administrator; the files were flushed one by one.
  return true;
}

// SyncFileSystem does nothing here, so its true result does not mean that data has reached the
// disk; for that, each file needs its own Flush.
const bool kSyncFileSystemReachesTheDisk = false;

}  // namespace orvalis::platform
