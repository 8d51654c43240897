/*
 * Plans the packs of small files and lays a publication's objects, block maps and packs out under
 * names taken from their digests. PlanPacks comes first, since it fills in the pack and offset of
 * each file and the sizes that PublishImmutable relies on. PublishImmutable then links from the
 * tree of list paths in `next`, which must already be complete. KeepEarlierObjects has to follow
 * it: packs are placed without asking whether their name is taken, and LinkOrCopy fails on a file
 * that exists. UploadOrder only reads a finished publication.
 */
#include "immutable_objects.h"

#include <algorithm>
#include <memory>

#include "failure.h"
#include "filelist/file_record.h"
#include "platform/files.h"
#include "publish_state.h"
#include "signing/list_signature.h"
#include "signing/sha256.h"
#include "staging.h"

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

// The first eight bytes of a digest given in hex, as a number.
uint64_t LeadingBits(const std::string& hex) {
  uint8_t bytes[8] = {};
  // Sixteen hex digits make the eight bytes, the first being the highest: a digest that starts
  // with 01 and fourteen zeros gives 2^56.
  signing::ParseHex(std::string_view(hex).substr(0, 16), bytes, sizeof bytes);
  uint64_t value = 0;
  for (const uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// Whether a pack of `size` bytes ends after a member of `memberSize` bytes whose object digest
// is `object`: with a chance of memberSize / kPackSize.
bool EndsAfter(int64_t size, int64_t memberSize, const std::string& object) {
  if (size < kSmallestPack) return false;
  // The leading 64 bits of a digest are spread evenly, so comparing them with memberSize * 2^40
  // gives the chance memberSize / 2^24. A member of 1 MiB (2^20) has the limit 2^60, one chance in
  // 16.
  constexpr int kShift = 64 - 24;
  static_assert(kPackSize == int64_t{1} << 24);
  // Must come before the shift: 2^24 shifted by 40 is 2^64, which no longer fits in 64 bits.
  if (memberSize >= kPackSize) return true;
  return LeadingBits(object) < static_cast<uint64_t>(memberSize) << kShift;
}

// Needs only the digests, not the objects' bytes, so a pack can be named before it is written. The
// order of the members counts: the same objects in another order make another name.
std::string PackName(const Pack& pack) {
  signing::Sha256 digest;
  for (const SourceFile* member : pack.members) {
    signing::Sha256Digest object{};
    signing::ParseHex(member->object, object.data(), object.size());
    digest.Update(object.data(), object.size());
  }
  return signing::HexText(digest.Finish());
}

// Writes the pack's members' objects (from the named tree of `next`) one after the other.
void WritePack(const Pack& pack, const fs::path& next, const fs::path& to, Staging& staging) {
  platform::FileHandle out = staging.Create(to);
  for (const SourceFile* member : pack.members) {
    const fs::path object = ObjectPath(next, member->listPath);
    const std::string bytes = platform::ReadWholeFile(platform::Utf8Path(object));
    // The offsets were planned from objectSize; another length would shift every member after this
    // one.
    if (static_cast<int64_t>(bytes.size()) != member->objectSize) {
      Fail(object, "changed while it was published");
    }
    if (out.Write(bytes.data(), member->objectSize) != member->objectSize) Fail(to, LastError());
  }
  staging.Close(out, to);
}

// Does not follow symbolic links, so a link is not plain even when it leads to a file. A missing
// path gives false and no exception.
bool IsPlain(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// Links what `live` holds under the immutable name `hex` + `suffix` into `next`, unless `next`
// has it already or `live` lacks it.
void KeepImmutable(const fs::path& live, const fs::path& next, const std::string& hex,
                   const char* suffix) {
  // Also passes over the empty digest of an entry that has no such file.
  if (hex.size() != 64) return;
  const fs::path from = ImmutablePath(live, hex, suffix);
  const fs::path to = ImmutablePath(next, hex, suffix);
  if (IsPlain(from) && !IsPlain(to)) LinkOrCopy(from, to);
}

}  // namespace

fs::path ImmutablePath(const fs::path& root, const std::string& hex, const char* suffix) {
  return root / kImmutableFolder / hex.substr(0, 2) / (hex + suffix);
}

void LinkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) Fail(to.parent_path(), error.message());
  // Whatever the reason the link fails, a copy is tried. copy_file refuses an existing target
  // here, so a file already at `to` is not overwritten.
  fs::create_hard_link(from, to, error);
  if (!error) return;
  fs::copy_file(from, to, error);
  if (error) Fail(to, error.message());
}

std::vector<Pack> PlanPacks(const std::vector<SourceFile*>& files) {
  std::vector<Pack> packs;
  Pack pack;
  const auto close = [&] {
    // Lets the last call below run even when the final file has just closed its pack.
    if (pack.members.empty()) return;
    pack.name = PackName(pack);
    // The name depends on all the members, so they can be told it only now.
    for (SourceFile* member : pack.members) member->pack = pack.name;
    packs.push_back(std::move(pack));
    pack = Pack();
  };
  for (SourceFile* file : files) {
    // Wipes an earlier plan; a file that goes into no pack keeps the empty name and -1.
    file->pack.clear();
    file->packOffset = -1;
    if (file->launcher || file->objectSize > filelist::kSingleFileThreshold) continue;
    // Closing resets pack.size, so this has to come before the offset is taken: the file then
    // starts the next pack at 0.
    if (pack.size + file->objectSize > kLargestPack) close();
    file->packOffset = pack.size;
    pack.members.push_back(file);
    pack.size += file->objectSize;
    if (EndsAfter(pack.size, file->objectSize, file->object)) close();
  }
  close();
  return packs;
}

void PublishImmutable(const std::vector<SourceFile*>& files, const std::vector<Pack>& packs,
                      const fs::path& live, const fs::path& next, Staging& staging) {
  for (const SourceFile* file : files) {
    const fs::path object = ObjectPath(next, file->listPath);
    const fs::path named = ImmutablePath(next, file->object, kObjectSuffix);
    // Two files of the same content share one object.
    if (!IsPlain(named)) LinkOrCopy(object, named);
    const fs::path map = ImmutablePath(next, file->map, kMapSuffix);
    if (!file->map.empty() && !IsPlain(map)) LinkOrCopy(MapPath(object), map);
  }
  for (const Pack& pack : packs) {
    const fs::path to = ImmutablePath(next, pack.name, kPackSuffix);
    const fs::path earlier =
        live.empty() ? fs::path() : ImmutablePath(live, pack.name, kPackSuffix);
    std::error_code error;
    // A live pack of another length is not carried over but written anew. file_size sets `error`,
    // so that is tested after it.
    if (!earlier.empty() && IsPlain(earlier) &&
        static_cast<int64_t>(fs::file_size(earlier, error)) == pack.size && !error) {
      LinkOrCopy(earlier, to);
    } else {
      WritePack(pack, next, to, staging);
    }
  }
}

void KeepEarlierObjects(const PreviousList& previous, const fs::path& live, const fs::path& next) {
  if (live.empty()) return;
  for (const auto* listed : {&previous.files, &previous.selves}) {
    for (const auto& [path, entry] : *listed) {
      KeepImmutable(live, next, entry.object, kObjectSuffix);
      KeepImmutable(live, next, entry.map, kMapSuffix);
      KeepImmutable(live, next, entry.pack, kPackSuffix);
    }
  }
}

std::vector<std::string> UploadOrder(const fs::path& publication) {
  std::vector<std::string> immutable, named;
  const std::string list = "files.xml";
  const std::string signature = signing::kSignatureFileName;
  const std::string record = StateFile(publication).filename().generic_string();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(publication)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(publication).generic_string();
    // The list and signature are added at the end instead; the publisher's state file is left out
    // altogether.
    if (relative == list || relative == signature || relative == record) continue;
    (relative.rfind(std::string(kImmutableFolder) + "/", 0) == 0 ? immutable : named)
        .push_back(relative);
  }
  // The directory walk has no fixed order; sorting gives the same output for the same files.
  std::sort(immutable.begin(), immutable.end());
  std::sort(named.begin(), named.end());
  std::vector<std::string> order = std::move(immutable);
  order.insert(order.end(), named.begin(), named.end());
  if (fs::exists(publication / signature)) order.push_back(signature);
  order.push_back(list);
  return order;
}

}  // namespace orvalis::publish
