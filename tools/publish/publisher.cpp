#include "publisher.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "failure.h"
#include "filelist/file_record.h"
#include "filelist/md5.h"
#include "immutable_objects.h"
#include "patch/block_map.h"
#include "patch/mapped_compressor.h"
#include "platform/executable_format.h"
#include "platform/files.h"
#include "platform/text.h"
#include "progress_meter.h"
#include "publication.h"
#include "publish_state.h"
#include "signing/list_signature.h"
#include "signing/sha256.h"
#include "staging.h"
#include "web_root.h"

namespace orvalis::platform {
extern const char kDownloadPhp[];
}

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

constexpr size_t kReadBlock = 1 << 20;

// Reads a file block by block, handing each block to `consume`.
template <typename Consume>
int64_t ReadBlocks(const fs::path& path, Consume&& consume) {
  platform::FileHandle file = platform::OpenForReading(platform::Utf8Path(path));
  if (!file.IsOpen()) Fail(path, LastError());
  auto block = std::make_unique<char[]>(kReadBlock);
  int64_t total = 0;
  for (;;) {
    const int64_t n = file.Read(block.get(), kReadBlock);
    if (n < 0) Fail(path, LastError());
    if (n == 0) return total;
    consume(block.get(), static_cast<size_t>(n));
    total += n;
  }
}

// The content's digests, taken in one read: its MD5, and its SHA-256 for a signed list.
class ContentDigests {
 public:
  explicit ContentDigests(bool withSha256) {
    if (withSha256) sha256_.emplace();
  }
  void Update(const char* data, size_t n) {
    md5_.Update(data, n);
    if (sha256_) sha256_->Update(data, n);
  }
  void Finish(SourceFile& file) {
    file.hash = filelist::HashText(md5_.Finish());
    if (sha256_) file.sha256 = signing::HexText(sha256_->Finish());
  }

 private:
  filelist::Md5 md5_;
  std::optional<signing::Sha256> sha256_;
};

void HashFile(SourceFile& file, bool withSha256) {
  ContentDigests digests(withSha256);
  file.contentSize =
      ReadBlocks(file.sourcePath, [&](const char* data, size_t n) { digests.Update(data, n); });
  digests.Finish(file);
}

// Writes `content` as the new `to`.
void StageText(Staging& staging, const fs::path& to, std::string_view content) {
  platform::FileHandle out = staging.Create(to);
  if (out.Write(content.data(), static_cast<int64_t>(content.size())) !=
      static_cast<int64_t>(content.size())) {
    Fail(to, LastError());
  }
  staging.Close(out, to);
}

// Writes the object's bytes as libbz2 makes them, and takes their digest: the object's name.
class ObjectOutput {
 public:
  ObjectOutput(platform::FileHandle& out, const fs::path& object) : out_(out), object_(object) {}
  void operator()(const char* data, size_t size) {
    const auto n = static_cast<int64_t>(size);
    if (out_.Write(data, n) != n) Fail(object_, LastError());
    digest_.Update(data, size);
    written_ += n;
  }
  int64_t Written() const { return written_; }
  std::string DigestText() { return signing::HexText(digest_.Finish()); }

 private:
  platform::FileHandle& out_;
  const fs::path& object_;
  signing::Sha256 digest_;
  int64_t written_ = 0;
};

// One plain bzip2 stream of block size 9 of what `read` hands on.
template <typename Read>
void CompressPlain(const fs::path& object, ObjectOutput& output, Read&& read) {
  bz_stream strm{};
  if (BZ2_bzCompressInit(&strm, 9, 0, 0) != BZ_OK) Fail(object, "cannot start bzip2");
  auto buffer = std::make_unique<char[]>(kReadBlock);
  const auto drain = [&](int action) {
    int status = BZ_RUN_OK;
    do {
      strm.next_out = buffer.get();
      strm.avail_out = kReadBlock;
      status = BZ2_bzCompress(&strm, action);
      if (status < 0) Fail(object, "bzip2 error " + std::to_string(status));
      output(buffer.get(), kReadBlock - strm.avail_out);
    } while (action == BZ_FINISH ? status != BZ_STREAM_END : strm.avail_in > 0);
  };
  try {
    read([&](const char* data, size_t n) {
      strm.next_in = const_cast<char*>(data);
      strm.avail_in = static_cast<unsigned>(n);
      drain(BZ_RUN);
    });
    drain(BZ_FINISH);
  } catch (...) {
    BZ2_bzCompressEnd(&strm);
    throw;
  }
  BZ2_bzCompressEnd(&strm);
}

// One bzip2 stream whose blocks end at the content's cuts; returns the map of its blocks.
template <typename Read>
patch::BlockMap CompressMapped(const fs::path& object, ObjectOutput& output, Read&& read) {
  try {
    patch::MappedCompressor compressor(9, patch::ChunkParameters{},
                                       [&](const char* data, size_t n) { output(data, n); });
    read([&](const char* data, size_t n) { compressor.Feed(data, n); });
    return compressor.Finish();
  } catch (const std::runtime_error& e) {
    Fail(object, e.what());
  }
}

// Whether `file`'s object gets a block map: only a large file's, when maps are asked for.
bool IsMapped(const SourceFile& file, bool blockMaps) {
  if (!blockMaps || file.launcher) return false;
  std::error_code error;
  const auto size = fs::file_size(file.sourcePath, error);
  return !error && static_cast<int64_t>(size) > kMappedFileSize;
}

// Compresses the file into a new object under its temporary name, taking the content's digest
// in the same read, so that the listed digest always matches the object even when the file
// changes meanwhile. A large file's object ends a block at every cut of its content, and its
// block map goes beside it.
void CompressFile(SourceFile& file, const fs::path& object, Staging& staging, ProgressMeter& meter,
                  bool withSha256, bool blockMaps) {
  platform::FileHandle out = staging.Create(object);
  ObjectOutput output(out, object);
  ContentDigests digests(withSha256);
  const auto read = [&](auto&& compress) {
    file.contentSize = ReadBlocks(file.sourcePath, [&](const char* data, size_t n) {
      digests.Update(data, n);
      compress(data, n);
      meter.Add(0, static_cast<int64_t>(n));
    });
  };
  file.map.clear();
  std::optional<patch::BlockMap> map;
  if (IsMapped(file, blockMaps)) {
    map = CompressMapped(object, output, read);
  } else {
    CompressPlain(object, output, read);
  }
  digests.Finish(file);
  staging.Close(out, object);
  file.objectSize = output.Written();
  file.object = output.DigestText();
  if (map) {
    const std::string bytes = patch::MapBytes(*map);
    StageText(staging, MapPath(object), bytes);
    file.map = signing::HexText(signing::Sha256Of(bytes));
  }
  meter.Add(1, 0);
}

// Runs `work` on every index below `count` with `jobs` threads; rethrows the first error.
template <typename Work>
void RunParallel(size_t count, int jobs, Work&& work) {
  std::atomic<size_t> next{0};
  std::mutex errorMutex;
  std::exception_ptr error;
  const auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs; ++t) threads.emplace_back(worker);
  worker();
  for (auto& thread : threads) thread.join();
  if (error) std::rethrow_exception(error);
}

// The SHA-256 of an object's bytes, as hex.
std::string ObjectDigest(const fs::path& object) {
  signing::Sha256 digest;
  ReadBlocks(object, [&](const char* data, size_t n) { digest.Update(data, n); });
  return signing::HexText(digest.Finish());
}

// A stamp newer than every stamp of the previous list: now, raised when needed.
double PublicationStamp(double newestBefore) {
  const double now = static_cast<double>(std::time(nullptr));
  return now > newestBefore ? now : std::nextafter(newestBefore, INFINITY);
}

// The number of the last signed publication in the live folder `live`: what its record keeps,
// or its signature's number if that is higher (a record lost or written by an older tool).
uint64_t LastPublication(const fs::path& live) {
  uint64_t number = RecordedPublication(live);
  const fs::path signatureFile = live / signing::kSignatureFileName;
  std::error_code error;
  if (fs::is_regular_file(signatureFile, error)) {
    const auto signature =
        signing::ParseListSignature(platform::ReadWholeFile(platform::Utf8Path(signatureFile)));
    if (signature) number = std::max(number, signature->publication);
  }
  return number;
}

// The signature file of `list`, ending `validDays` days from now when given.
std::string SignatureText(const std::string& list, const signing::SigningKey& key,
                          uint64_t publication, std::optional<int> validDays) {
  std::optional<int64_t> expires;
  if (validDays) expires = static_cast<int64_t>(std::time(nullptr)) + int64_t{*validDays} * 86400;
  return signing::SignList(list, key, publication, expires);
}

// Refuses a web root inside the game folder (it would be published as game data, and grow with
// every run) or one that holds the game folder.
void RefuseOverlap(const fs::path& gameDir, const fs::path& outDir) {
  const fs::path game = fs::canonical(gameDir);
  const fs::path out = fs::weakly_canonical(outDir);
  if (IsInside(out, game)) {
    Fail(outDir, "the web root is inside the game folder " + platform::Utf8Path(game) +
                     ", so it would be published as game data; choose a folder outside it");
  }
  if (IsInside(game, out)) {
    Fail(outDir, "the web root holds the game folder " + platform::Utf8Path(game) +
                     "; choose a folder outside it");
  }
}

// Takes the launchers that --self names out of the game folder's files, each labelled with the
// system its program runs on. Several launchers must each be a program of a different system,
// so that every launcher finds its own; a single one may be anything (it is listed unlabelled,
// as earlier publishers listed it).
std::vector<std::unique_ptr<SourceFile>> TakeLaunchers(const PublishOptions& options,
                                                       std::vector<SourceFile>& files) {
  std::vector<std::unique_ptr<SourceFile>> selves;
  for (const std::string& given : options.self) {
    std::string selfPath = platform::Utf8Path(platform::FsPath(given).lexically_normal());
    std::replace(selfPath.begin(), selfPath.end(), '/', '\\');
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const SourceFile& f) { return f.listPath == selfPath; });
    if (found == files.end()) {
      Fail(platform::FsPath(given),
           "--self must name a file inside " + platform::Utf8Path(options.gameDir));
    }
    auto self = std::make_unique<SourceFile>(std::move(*found));
    files.erase(found);
    self->launcher = true;
    self->system =
        platform::ExecutableSystemOfFile(platform::Utf8Path(self->sourcePath)).value_or("");
    selves.push_back(std::move(self));
  }
  if (selves.size() < 2) {
    if (!selves.empty()) selves[0]->system.clear();
    return selves;
  }
  for (const auto& self : selves) {
    if (self->system.empty()) {
      Fail(platform::FsPath(self->listPath),
           "not a Linux or Windows program, so no launcher could tell whether it is its own; "
           "with several --self, each must be a launcher program");
    }
    for (const auto& other : selves) {
      if (other != self && other->system == self->system) {
        Fail(platform::FsPath(other->listPath), "a second launcher for " + self->system +
                                                    " beside " + self->listPath +
                                                    "; give one --self for each system");
      }
    }
  }
  return selves;
}

// The publication the web root shows now: its list and its record of objects, or nothing.
struct LivePublication {
  fs::path folder;  // empty when nothing is live
  PreviousList previous;
  PublishState recorded;
};

LivePublication ReadLivePublication(const WebRoot& webRoot) {
  LivePublication live;
  live.folder = webRoot.Live().value_or(fs::path());
  if (!live.folder.empty()) {
    live.previous = ReadPreviousList(live.folder / "files.xml");
    live.recorded = ReadState(live.folder);
  }
  return live;
}

// What is published: the game folder's files, the launchers taken out of them, and every one
// of them in one list (the launchers last).
struct Sources {
  GameFolder scanned;
  std::vector<std::unique_ptr<SourceFile>> selves;
  std::vector<SourceFile*> all;
};

Sources ReadSources(const PublishOptions& options) {
  Sources sources;
  sources.scanned = ScanGameFolder(options.gameDir);
  std::vector<SourceFile>& files = sources.scanned.files;
  sources.selves = TakeLaunchers(options, files);
  for (SourceFile& file : files) {
    for (const auto& glob : options.criticalGlobs)
      file.critical |= MatchesGlob(glob, file.listPath);
    for (const auto& glob : options.onceGlobs) file.once |= MatchesGlob(glob, file.listPath);
  }
  for (SourceFile& file : files) sources.all.push_back(&file);
  for (const auto& self : sources.selves) sources.all.push_back(self.get());
  return sources;
}

// The entry the earlier list gives `file`, or nullptr.
const ListedFile* ListedBefore(const PreviousList& previous, const SourceFile& file) {
  const auto& listed = file.launcher ? previous.selves : previous.files;
  const auto found = listed.find(file.listPath);
  return found != listed.end() ? &found->second : nullptr;
}

// Only a file the earlier list names can be unchanged, so only those are hashed up front; a new
// file is hashed while it is compressed, in the same read.
void HashListedFiles(Sources& sources, const PreviousList& previous, int jobs, bool signing) {
  std::vector<SourceFile*> known;
  for (SourceFile* file : sources.all) {
    if (ListedBefore(previous, *file) != nullptr) known.push_back(file);
  }
  RunParallel(known.size(), jobs, [&](size_t i) { HashFile(*known[i], signing); });
}

// What the next publication does with each file's object.
struct ObjectPlan {
  // Compressed afresh, the largest first (so that no thread is left with one big file at the
  // end), and the bytes they hold.
  std::vector<SourceFile*> toCompress;
  int64_t bytesToRead = 0;
  // Unchanged, with their object as the live publication recorded it: carried over.
  std::vector<SourceFile*> toCarry;
};

// Each size is taken once, before the sort: a file that grows meanwhile cannot upset the order.
void LargestFirst(ObjectPlan& plan) {
  std::vector<std::pair<int64_t, SourceFile*>> sized;
  for (SourceFile* file : plan.toCompress) {
    std::error_code error;
    const auto size = fs::file_size(file->sourcePath, error);
    sized.emplace_back(error ? 0 : static_cast<int64_t>(size), file);
  }
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  plan.bytesToRead = 0;
  for (size_t i = 0; i < sized.size(); ++i) {
    plan.toCompress[i] = sized[i].second;
    plan.bytesToRead += sized[i].first;
  }
}

// True when the earlier list names no block map for the object, or the map beside it is still
// the one it names and a map this version reads (one of an earlier format is made again).
bool MapStillListed(const fs::path& object, const std::string& listedMap) {
  if (listedMap.empty()) return true;
  const std::string path = platform::Utf8Path(MapPath(object));
  if (!platform::IsPlainFile(path)) return false;
  const std::string bytes = platform::ReadWholeFile(path);
  return signing::HexText(signing::Sha256Of(bytes)) == listedMap &&
         patch::ParseBlockMap(bytes, nullptr).has_value();
}

// Decides what must be compressed; unchanged content keeps its stamp, and its object when the
// last completed publication recorded that very object for it. Counts the added, changed and
// unchanged files.
ObjectPlan PlanObjects(const Sources& sources, const LivePublication& live,
                       PublishSummary& summary) {
  ObjectPlan plan;
  const double stamp = PublicationStamp(live.previous.newestStamp);
  for (SourceFile* file : sources.all) {
    const ListedFile* listed = ListedBefore(live.previous, *file);
    if (listed != nullptr && listed->hash == file->hash) {
      ++summary.unchanged;
      file->timestamp = listed->timestamp;
      if (!live.folder.empty() &&
          StillRecorded(live.recorded, file->listPath, ObjectPath(live.folder, file->listPath),
                        file->hash) &&
          live.recorded.at(file->listPath).size == listed->size &&
          MapStillListed(ObjectPath(live.folder, file->listPath), listed->map)) {
        file->objectSize = listed->size;
        file->map = listed->map;
        file->object = listed->object;
        plan.toCarry.push_back(file);
        continue;
      }
    } else {
      ++(listed != nullptr ? summary.changed : summary.added);
      file->timestamp = stamp;
    }
    plan.toCompress.push_back(file);
  }
  LargestFirst(plan);
  return plan;
}

// Fills the folder `next` with the whole publication: the carried and the new objects, the batch
// script, the signature before the list it vouches for, the list, and the record of its objects
// for the next publication to trust. Returns the publication's number.
uint64_t BuildPublication(const PublishOptions& options, Sources& sources,
                          const LivePublication& live, const ObjectPlan& plan,
                          const fs::path& next) {
  // The live publication's objects of unchanged files are carried as second names of the same
  // files; an object that an earlier publisher listed without its digest is read once for it.
  for (const SourceFile* file : plan.toCarry) {
    const fs::path from = ObjectPath(live.folder, file->listPath);
    const fs::path to = ObjectPath(next, file->listPath);
    LinkOrCopy(from, to);
    if (!file->map.empty()) LinkOrCopy(MapPath(from), MapPath(to));
  }
  RunParallel(plan.toCarry.size(), options.jobs, [&](size_t i) {
    SourceFile& file = *plan.toCarry[i];
    if (file.object.empty()) file.object = ObjectDigest(ObjectPath(next, file.listPath));
  });
  const bool signing = options.signingKey != nullptr;
  Staging staging(next);
  ProgressMeter meter(options.progress, static_cast<int>(plan.toCompress.size()), plan.bytesToRead);
  RunParallel(plan.toCompress.size(), options.jobs, [&](size_t i) {
    SourceFile& file = *plan.toCompress[i];
    CompressFile(file, ObjectPath(next, file.listPath), staging, meter, signing, options.blockMaps);
  });
  meter.Finish();
  // The immutable names are second names of the objects in place (in a folder not yet live).
  staging.PutInPlace();
  if (options.immutableObjects) {
    std::vector<SourceFile*> listOrder;
    for (SourceFile& file : sources.scanned.files) listOrder.push_back(&file);
    const std::vector<Pack> packs = PlanPacks(listOrder);
    PublishImmutable(sources.all, packs, live.folder, next, staging);
    KeepEarlierObjects(live.previous, live.folder, next);
  } else {
    for (SourceFile* file : sources.all) file->object.clear();
  }
  StageText(staging, next / "download.php", platform::kDownloadPhp);
  std::vector<const SourceFile*> launchers;
  for (const auto& self : sources.selves) launchers.push_back(self.get());
  const std::string list = WriteList(sources.scanned.files, launchers);
  uint64_t publication = live.folder.empty() ? 0 : LastPublication(live.folder);
  if (signing) {
    ++publication;
    StageText(staging, next / signing::kSignatureFileName,
              SignatureText(list, *options.signingKey, publication, options.validDays));
  }
  StageText(staging, next / "files.xml", list);
  staging.PutInPlace();
  PublishState state;
  for (const SourceFile* file : sources.all) {
    if (auto record = RecordObject(ObjectPath(next, file->listPath), file->hash)) {
      state[file->listPath] = *record;
    }
  }
  StageText(staging, StateFile(next), StateText(state, publication));
  staging.PutInPlace();
  return publication;
}

// The figures of a publication now live: files that left the folder (their objects stay only in
// the publication before), and the bytes read and written (block maps apart).
void Summarise(const Sources& sources, const PreviousList& previous, const ObjectPlan& plan,
               const fs::path& published, PublishSummary& summary) {
  std::set<std::string> listed;
  for (const SourceFile* file : sources.all) listed.insert(file->listPath);
  for (const auto& [path, entry] : previous.files) summary.removed += listed.count(path) ? 0 : 1;
  for (const auto& [path, entry] : previous.selves) summary.removed += listed.count(path) ? 0 : 1;
  for (const SourceFile* file : sources.all) {
    ++summary.files;
    summary.bytesIn += file->contentSize;
    summary.bytesOut += file->objectSize;
    std::error_code error;
    if (!file->map.empty()) {
      const auto size = fs::file_size(MapPath(ObjectPath(published, file->listPath)), error);
      summary.mapBytes += error ? 0 : static_cast<int64_t>(size);
    }
  }
  for (const SourceFile* file : plan.toCompress) summary.bytesWritten += file->objectSize;
}

}  // namespace

bool MatchesGlob(const std::string& glob, const std::string& listPath) {
  // The shell's wildcards: "*" any run of characters ("\\" included), "?" one character,
  // "[...]" one of a set ("[!...]" or "[^...]" one outside it, "a-z" a range); a "[" without
  // its "]" stands for itself. Matched byte by byte, backtracking to the last "*".
  std::string pattern = glob;
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  // The length of the set at `at` (from "[" to "]"), whether `c` is in it; 0 when unclosed.
  const auto matchSet = [&](size_t at, unsigned char c, bool& in) -> size_t {
    size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
      const auto low = static_cast<unsigned char>(pattern[i]);
      if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
        found |= low <= c && c <= static_cast<unsigned char>(pattern[i + 2]);
        i += 3;
      } else {
        found |= low == c;
        ++i;
      }
    }
    if (i >= pattern.size()) return 0;
    in = found != negated;
    return i + 1 - at;
  };
  size_t p = 0, s = 0;
  size_t starAt = std::string::npos, resumeAt = 0;
  while (s < listPath.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = s;
      continue;
    }
    if (p < pattern.size()) {
      const auto c = static_cast<unsigned char>(listPath[s]);
      bool in = false;
      const size_t setLength = pattern[p] == '[' ? matchSet(p, c, in) : 0;
      if (setLength > 0 ? in : pattern[p] == '?' || pattern[p] == listPath[s]) {
        p += setLength > 0 ? setLength : 1;
        ++s;
        continue;
      }
    }
    if (starAt == std::string::npos) return false;
    p = starAt + 1;
    s = ++resumeAt;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PublishSummary Publish(const PublishOptions& options) {
  if (!fs::is_directory(options.gameDir)) Fail(options.gameDir, "not a folder");
  RefuseOverlap(options.gameDir, options.outDir);
  WebRoot webRoot(options.outDir);
  RefuseOverlap(options.gameDir, webRoot.Publications());
  const LivePublication live = ReadLivePublication(webRoot);
  Sources sources = ReadSources(options);
  const bool signing = options.signingKey != nullptr;
  HashListedFiles(sources, live.previous, options.jobs, signing);

  PublishSummary summary;
  const ObjectPlan plan = PlanObjects(sources, live, summary);
  // The next publication is built whole beside the live one, on the disk, and then made live
  // in one step. A failure before that leaves the web root as it was, and the unfinished
  // publication is removed (by the next run, if this one is killed).
  const fs::path next = webRoot.StartPublication();
  // Once the switch made it live, nothing removes it, whatever fails after.
  struct Unfinished {
    const WebRoot& webRoot;
    fs::path folder;
    ~Unfinished() {
      std::error_code ignored;
      if (webRoot.Live() != folder) fs::remove_all(folder, ignored);
    }
  } unfinished{webRoot, next};
  const uint64_t publication = BuildPublication(options, sources, live, plan, next);
  webRoot.SwitchTo(next);

  Summarise(sources, live.previous, plan, webRoot.Live().value_or(next), summary);
  summary.publication = signing ? publication : 0;
  if (!webRoot.Mended().empty()) summary.notes.push_back(webRoot.Mended());
  for (std::string& skipped : sources.scanned.skipped) summary.notes.push_back(std::move(skipped));
  return summary;
}

}  // namespace orvalis::publish
