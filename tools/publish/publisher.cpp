#include "publisher.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "failure.h"
#include "filelist/file_record.h"
#include "filelist/md5.h"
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

// Compresses the file into a new object (block size 9) under its temporary name, taking the
// content's digest in the same read, so that the listed digest always matches the object even
// when the file changes meanwhile.
void CompressFile(SourceFile& file, const fs::path& object, Staging& staging, ProgressMeter& meter,
                  bool withSha256) {
  platform::FileHandle out = staging.Create(object);
  ContentDigests digests(withSha256);
  bz_stream strm{};
  if (BZ2_bzCompressInit(&strm, 9, 0, 0) != BZ_OK) Fail(object, "cannot start bzip2");
  auto buffer = std::make_unique<char[]>(kReadBlock);
  int64_t written = 0;
  const auto drain = [&](int action) {
    int status = BZ_RUN_OK;
    do {
      strm.next_out = buffer.get();
      strm.avail_out = kReadBlock;
      status = BZ2_bzCompress(&strm, action);
      if (status < 0) Fail(object, "bzip2 error " + std::to_string(status));
      const auto produced = static_cast<int64_t>(kReadBlock - strm.avail_out);
      if (out.Write(buffer.get(), produced) != produced) Fail(object, LastError());
      written += produced;
    } while (action == BZ_FINISH ? status != BZ_STREAM_END : strm.avail_in > 0);
  };
  try {
    file.contentSize = ReadBlocks(file.sourcePath, [&](const char* data, size_t n) {
      digests.Update(data, n);
      strm.next_in = const_cast<char*>(data);
      strm.avail_in = static_cast<unsigned>(n);
      drain(BZ_RUN);
      meter.Add(0, static_cast<int64_t>(n));
    });
    drain(BZ_FINISH);
    digests.Finish(file);
  } catch (...) {
    BZ2_bzCompressEnd(&strm);
    throw;
  }
  BZ2_bzCompressEnd(&strm);
  staging.Close(out, object);
  file.objectSize = written;
  meter.Add(1, 0);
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

// A stamp newer than every stamp of the previous list: now, raised when needed.
double PublicationStamp(double newestBefore) {
  const double now = static_cast<double>(std::time(nullptr));
  return now > newestBefore ? now : std::nextafter(newestBefore, INFINITY);
}

// Puts the live publication's object for an unchanged file into the next publication: a second
// name for the same file, or a copy where the file system has no such names.
void CarryObject(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) Fail(to.parent_path(), error.message());
  fs::create_hard_link(from, to, error);
  if (!error) return;
  fs::copy_file(from, to, error);
  if (error) Fail(to, error.message());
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
  const fs::path live = webRoot.Live().value_or(fs::path());
  const PreviousList previous =
      live.empty() ? PreviousList() : ReadPreviousList(live / "files.xml");
  const PublishState recorded = live.empty() ? PublishState() : ReadState(live);

  GameFolder scanned = ScanGameFolder(options.gameDir);
  std::vector<SourceFile>& files = scanned.files;
  const std::vector<std::unique_ptr<SourceFile>> selves = TakeLaunchers(options, files);
  for (SourceFile& file : files) {
    for (const auto& glob : options.criticalGlobs)
      file.critical |= MatchesGlob(glob, file.listPath);
    for (const auto& glob : options.onceGlobs) file.once |= MatchesGlob(glob, file.listPath);
  }

  std::vector<SourceFile*> all;
  for (SourceFile& file : files) all.push_back(&file);
  for (const auto& self : selves) all.push_back(self.get());
  const auto listedBefore = [&](const SourceFile* file) -> const ListedFile* {
    const auto& listed = file->launcher ? previous.selves : previous.files;
    const auto found = listed.find(file->listPath);
    return found != listed.end() ? &found->second : nullptr;
  };
  // Only a file the earlier list names can be unchanged, so only those are hashed up front; a
  // new file is hashed while it is compressed, in the same read.
  std::vector<SourceFile*> known;
  for (SourceFile* file : all) {
    if (listedBefore(file) != nullptr) known.push_back(file);
  }
  const bool signing = options.signingKey != nullptr;
  RunParallel(known.size(), options.jobs, [&](size_t i) { HashFile(*known[i], signing); });

  // Decide what must be compressed; unchanged content keeps its stamp, and its object when the
  // last completed publication recorded that very object for it.
  PublishSummary summary;
  const double stamp = PublicationStamp(previous.newestStamp);
  std::vector<SourceFile*> toCompress;
  std::vector<SourceFile*> toCarry;
  for (SourceFile* file : all) {
    const ListedFile* listed = listedBefore(file);
    if (listed != nullptr && listed->hash == file->hash) {
      ++summary.unchanged;
      file->timestamp = listed->timestamp;
      if (!live.empty() &&
          StillRecorded(recorded, file->listPath, ObjectPath(live, file->listPath), file->hash) &&
          recorded.at(file->listPath).size == listed->size) {
        file->objectSize = listed->size;
        toCarry.push_back(file);
        continue;
      }
    } else {
      ++(listed != nullptr ? summary.changed : summary.added);
      file->timestamp = stamp;
    }
    toCompress.push_back(file);
  }
  // The largest first, so that no thread is left with one big file at the end.
  const auto sizeOf = [](const SourceFile* f) {
    std::error_code error;
    const auto size = fs::file_size(f->sourcePath, error);
    return error ? 0 : size;
  };
  std::sort(toCompress.begin(), toCompress.end(),
            [&](const SourceFile* a, const SourceFile* b) { return sizeOf(a) > sizeOf(b); });
  int64_t bytesToRead = 0;
  for (const SourceFile* file : toCompress) bytesToRead += static_cast<int64_t>(sizeOf(file));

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
  for (const SourceFile* file : toCarry) {
    CarryObject(ObjectPath(live, file->listPath), ObjectPath(next, file->listPath));
  }
  Staging staging(next);
  ProgressMeter meter(options.progress, static_cast<int>(toCompress.size()), bytesToRead);
  RunParallel(toCompress.size(), options.jobs, [&](size_t i) {
    SourceFile& file = *toCompress[i];
    CompressFile(file, ObjectPath(next, file.listPath), staging, meter, signing);
  });
  meter.Finish();
  StageText(staging, next / "download.php", platform::kDownloadPhp);
  std::vector<const SourceFile*> launchers;
  for (const auto& self : selves) launchers.push_back(self.get());
  const std::string list = WriteList(files, launchers);
  // The signature goes in place before the list it vouches for.
  uint64_t publication = live.empty() ? 0 : LastPublication(live);
  if (signing) {
    ++publication;
    StageText(staging, next / signing::kSignatureFileName,
              SignatureText(list, *options.signingKey, publication, options.validDays));
  }
  StageText(staging, next / "files.xml", list);
  staging.PutInPlace();
  // What this publication holds, for the next one to trust.
  PublishState state;
  for (const SourceFile* file : all) {
    if (auto record = RecordObject(ObjectPath(next, file->listPath), file->hash)) {
      state[file->listPath] = *record;
    }
  }
  StageText(staging, StateFile(next), StateText(state, publication));
  staging.PutInPlace();
  webRoot.SwitchTo(next);

  // Files that left the folder: their objects stay only in the publication before.
  const auto stillListed = [&](const std::string& path) {
    return std::any_of(all.begin(), all.end(),
                       [&](const SourceFile* f) { return f->listPath == path; });
  };
  for (const auto& [path, listed] : previous.files) summary.removed += stillListed(path) ? 0 : 1;
  for (const auto& [path, listed] : previous.selves) summary.removed += stillListed(path) ? 0 : 1;

  for (const SourceFile* file : all) {
    ++summary.files;
    summary.bytesIn += file->contentSize;
    summary.bytesOut += file->objectSize;
  }
  for (const SourceFile* file : toCompress) summary.bytesWritten += file->objectSize;
  summary.publication = signing ? publication : 0;
  if (!webRoot.Mended().empty()) summary.notes.push_back(webRoot.Mended());
  for (std::string& skipped : scanned.skipped) summary.notes.push_back(std::move(skipped));
  return summary;
}

}  // namespace orvalis::publish
