#pragma once
// One entry of the server's file list, the text form of its digest, and the order of paths.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "signing/sha256.h"

namespace orvalis::filelist {

using Md5Digest = std::array<uint8_t, 16>;

// Files whose bzip2 stream is larger travel one per GET; the rest go in batches, or in the
// publication's packs.
inline constexpr int64_t kSingleFileThreshold = 9'437'184;

struct File {
  bool critical = false;    // hashed on every check
  bool once = false;        // fetched only while missing
  std::u16string path;      // relative to the launcher folder, "\" separators
  Md5Digest hash{};         // digest of the file's content
  int64_t size = 0;         // bytes of its bzip2 stream; 0 during a check: nothing to fetch
  double timestamp = 0.0;   // publication stamp, only compared
  bool executable = false;  // written with the execute bits (the list's executable="1")
  int64_t length = -1;      // bytes of its content (the list's length="N"); -1: not said
  // The content's SHA-256 (the list's sha256="..."), which a signed list gives for every entry;
  // nothing when the list does not give 64 hex digits.
  std::optional<signing::Sha256Digest> sha256;
  // The SHA-256 of the block map beside its object (the list's map="..."), which lets a launcher
  // fetch only the chunks its copy lacks; nothing when the list names none.
  std::optional<signing::Sha256Digest> map;
  // The SHA-256 of its object (the list's object="..."): the object, and its block map, lie in
  // the web root's immutable folder under their digests. Nothing when the list names none.
  std::optional<signing::Sha256Digest> object;
  // The immutable pack whose bytes from packOffset on are this object (pack="..." offset="N"),
  // or nothing and -1.
  std::optional<signing::Sha256Digest> pack;
  int64_t packOffset = -1;

  File() = default;
  // Decodes `hashText` like an ordinary list entry (first 32 digits); throws
  // std::runtime_error "Invalid hash: <text>" when they are not 32 hex digits.
  File(bool critical, bool once, std::u16string path, std::string_view hashText, int64_t size,
       uint64_t timestampBits);

  // The terminator that ends every work list: no path, size 0.
  bool IsTerminator() const { return path.empty() && size == 0; }
};

// Case-insensitive order of list paths: paths that differ only in letter case are one entry.
bool ComparePaths(const File& a, const File& b);
// The same order of the paths themselves.
bool ComparePathTexts(std::u16string_view a, std::u16string_view b);

struct PathOrder {
  bool operator()(const File& a, const File& b) const { return ComparePaths(a, b); }
};
using FileSet = std::set<File, PathOrder>;
using WorkList = std::vector<File>;

// True when `entries`, in path order, hold an entry for `path` (in any letter case).
bool HoldsPath(const WorkList& entries, std::u16string_view path);

// Decodes exactly 32 hex digits into record.hash; throws "Invalid hash: <text>" otherwise.
void ParseHashText(File& record, std::string_view text);

// Lower-case hex text of a digest.
std::string HashText(const Md5Digest& digest);

// False for a list path that would leave the installation: absolute, with a drive letter, or
// with a ".." component (either separator counts, since "/" separates folders here too).
bool IsSafeListPath(std::u16string_view path);

// The folder part of a list path: up to and including its last "\", or empty for a bare name.
std::u16string FolderPart(std::u16string_view path);

// The file-system form of a list path: "\" becomes the system's separator ("/" here), the text
// becomes UTF-8.
std::string LocalPath(std::u16string_view path);

// A list path as a person is shown it: with the system's separator.
std::u16string ShownPath(std::u16string_view path);

}  // namespace orvalis::filelist
