#pragma once
// Every object, block map and pack of a publication also lies under a name taken from its
// content, in the web root's folder "o": what such a name shows never changes, so a cache or a
// CDN may keep it for ever, and a publication never replaces it under a launcher that is reading
// it. The tree named by list paths stays beside it, for earlier launchers and download.php.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publication.h"

namespace orvalis::publish {

class Staging;

inline constexpr char kImmutableFolder[] = "o";
inline constexpr char kObjectSuffix[] = ".bz2";
inline constexpr char kMapSuffix[] = ".map";
inline constexpr char kPackSuffix[] = ".pack";

// root/o/<the first two hex digits>/<hex><suffix>.
std::filesystem::path ImmutablePath(const std::filesystem::path& root, const std::string& hex,
                                    const char* suffix);

// A pack: the objects of small files back to back, in list order, so that a run of them is one
// range of it (exactly what download.php would send for them).
struct Pack {
  std::string name;  // the SHA-256 of its objects' SHA-256 digests, one after the other
  std::vector<SourceFile*> members;
  int64_t size = 0;
};

// A pack ends after a member with a chance that grows with the member's size, decided by the
// member's object digest, so that about kPackSize bytes make a pack and an added or removed file
// changes only the pack it falls in; never before kSmallestPack, always before kLargestPack.
inline constexpr int64_t kPackSize = int64_t{16} << 20;
inline constexpr int64_t kSmallestPack = int64_t{1} << 20;
inline constexpr int64_t kLargestPack = int64_t{32} << 20;

// Puts the small files (objects no larger than filelist::kSingleFileThreshold; launchers apart)
// into packs, in the order given, and tells each member its pack and offset.
std::vector<Pack> PlanPacks(const std::vector<SourceFile*>& files);

// Gives every file's object and block map its immutable name in `next` (a second name of the
// same file), and writes each pack, or carries it from the live publication `live` (may be
// empty) when that holds it already. Throws naming what could not be written.
void PublishImmutable(const std::vector<SourceFile*>& files, const std::vector<Pack>& packs,
                      const std::filesystem::path& live, const std::filesystem::path& next,
                      Staging& staging);

// Keeps in `next` the immutable files that the live list names: a launcher that read it just
// before the switch still finds everything it names. They go with the publication after next.
void KeepEarlierObjects(const PreviousList& previous, const std::filesystem::path& live,
                        const std::filesystem::path& next);

// Puts `from` at `to` as a second name of the same file, or a copy where the file system has no
// such names. Throws naming `to` when it can do neither.
void LinkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// The publication's files relative to its folder, in the order an upload to a store that shows
// each file as soon as it arrives must follow: the immutable files, then the tree named by list
// paths and download.php, then the signature, and the list last.
std::vector<std::string> UploadOrder(const std::filesystem::path& publication);

}  // namespace orvalis::publish
