#include "update/checker.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <numeric>

#include "filelist/md5.h"
#include "filelist/paired_digests.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text.h"
#include "signing/sha256.h"
#include "update/file_placement.h"
#include "update/job_display.h"

namespace orvalis::update {

namespace {

// Reads the open `file` from its start in 64 KiB reads and hands each to `take`. A failed read
// ends the file like its end.
template <class Take>
void ReadWhole(platform::FileHandle& file, Take take) {
  constexpr size_t kBlock = 65536;
  auto block = std::make_unique<char[]>(kBlock);
  for (;;) {
    const int64_t n = file.Read(block.get(), kBlock);
    if (n <= 0) break;
    take(block.get(), static_cast<size_t>(n));
  }
  file.Close();
}

// The MD5 of the open `file` from its start, and its SHA-256 when `sha256` is given: both in the
// same pass where the processor can take them together.
void DigestsOf(platform::FileHandle& file, Md5Digest& digest, signing::Sha256Digest* sha256) {
  if (sha256 != nullptr && filelist::PairedDigests::Available()) {
    filelist::PairedDigests both;
    ReadWhole(file, [&](const char* data, size_t size) { both.Update(data, size); });
    both.Finish(digest, *sha256);
    return;
  }
  filelist::Md5 md5;
  std::optional<signing::Sha256> sha;
  if (sha256 != nullptr) sha.emplace();
  ReadWhole(file, [&](const char* data, size_t size) {
    md5.Update(data, size);
    if (sha) sha->Update(data, size);
  });
  digest = md5.Finish();
  if (sha) *sha256 = sha->Finish();
}

// The file at `path`, open for hashing; not open, and `unreadable` saying why, when it cannot
// be. Never blocks: a FIFO, socket or device at the path is refused like an unreadable file.
platform::FileHandle OpenToHash(const std::string& path,
                                std::optional<UnreadableFile>& unreadable) {
  platform::FileHandle file = platform::OpenForReading(path);
  if (!file.IsOpen()) unreadable = UnreadableFile{path, platform::LastErrorCode()};
  return file;
}

// Whether the open `file` holds the content `entry` names.
bool HoldsEntry(platform::FileHandle& file, const File& entry) {
  Md5Digest md5{};
  signing::Sha256Digest sha256{};
  DigestsOf(file, md5, entry.sha256 ? &sha256 : nullptr);
  return md5 == entry.hash && (!entry.sha256 || sha256 == *entry.sha256);
}

// The bytes a check reads of `entry`'s file, as far as the list tells: its length where the
// list gives it, else its object's size.
int64_t BytesToHash(const File& entry) { return entry.length >= 0 ? entry.length : entry.size; }

bool HashedInCheck(const File& entry, int mode) { return entry.critical || mode == kFullCheck; }

}  // namespace

std::optional<UnreadableFile> FileMd5(const std::string& path, Md5Digest& digest) {
  std::optional<UnreadableFile> unreadable;
  platform::FileHandle file = OpenToHash(path, unreadable);
  if (file.IsOpen()) DigestsOf(file, digest, nullptr);
  return unreadable;
}

bool FileMatchesEntry(const std::string& path, const File& entry,
                      std::optional<UnreadableFile>& unreadable) {
  unreadable.reset();
  platform::FileHandle file = OpenToHash(path, unreadable);
  return file.IsOpen() && HoldsEntry(file, entry);
}

void ShowUnreadableFile(const JobDisplay& display, const UnreadableFile& file) {
  const std::u16string path = platform::Utf8ToUtf16(file.path);
  const std::u16string text =
      file.code == EINVAL ? path + u"\nNot a regular file." : FileErrorText(path, file.code);
  display.ShowBox(text, kCannotReadCaption, platform::MessageIcon::None);
}

TCheckerThread::TCheckerThread(const platform::TThread& job, JobDisplay& display,
                               CheckShared& shared, int quick, double storedStamp)
    : job_(job), display_(display), shared_(shared), quick_(quick), storedStamp_(storedStamp) {
  Start();
}

TCheckerThread::~TCheckerThread() { StopAndWait(); }

bool TCheckerThread::StampsOnly(const File& entry) const {
  return quick_ == kQuickCheck && !entry.critical;
}

void TCheckerThread::Execute() {
  const size_t total = shared_.order.size();
  for (;;) {
    // A file is claimed only when a lane is free for it.
    if (lanes_.Full()) {
      SettleLanes();
      continue;
    }
    size_t first = 0;
    size_t count = 0;
    {
      const std::lock_guard lock(shared_.mutex);
      progress_ = shared_.nextIndex;
      first = static_cast<size_t>(shared_.nextIndex);
      const auto claimed = [&](size_t k) -> const File& { return shared_.files[shared_.order[k]]; };
      // An entry judged by its stamp costs a stat: claimed one at a time, the checkers would
      // spend longer waiting for one another than judging. Those come a run at a time; an entry
      // to hash comes alone.
      const size_t most = first < total && StampsOnly(claimed(first)) ? kStampRun : 1;
      while (count < most && first + count < total &&
             (count == 0 || StampsOnly(claimed(first + count)))) {
        ++count;
      }
      if (job_.Terminated()) count = 0;
      shared_.nextIndex += static_cast<int32_t>(count);
      display_.SetCheckProgress(progress_, false);
    }
    if (count == 0) break;
    for (size_t k = first; k < first + count; ++k) Judge(shared_.order[k]);
  }
  // Nothing is left to claim: the files in the lanes are finished. A stopped job leaves them
  // stale.
  while (!lanes_.Empty() && !job_.Terminated()) SettleLanes();
}

void TCheckerThread::Judge(uint32_t index) {
  const File& entry = shared_.files[index];
  const std::string path = LocalPath(entry.path);
  if (!platform::FileExists(path)) return;
  if (entry.once) {
    shared_.fresh[index] = true;
    return;
  }
  if (!HashedInCheck(entry, quick_)) {
    shared_.fresh[index] = entry.timestamp <= storedStamp_;
    return;
  }
  display_.SetCheckProgress(progress_, true);
  std::optional<UnreadableFile> unreadable;
  platform::FileHandle file = OpenToHash(path, unreadable);
  if (unreadable) {
    const std::lock_guard lock(shared_.mutex);
    shared_.unreadable.push_back(std::move(*unreadable));
    return;
  }
  if (BytesToHash(entry) <= shared_.laneLimit) {
    lanes_.Add(index, std::move(file), entry);
  } else {
    shared_.fresh[index] = HoldsEntry(file, entry);
  }
}

void TCheckerThread::SettleLanes() {
  finished_.clear();
  lanes_.Step(finished_);
  for (const DigestLanes::Finished& file : finished_) shared_.fresh[file.index] = file.matches;
}

WorkList CheckFiles(const platform::TThread& job, JobDisplay& display, const WorkList& listed,
                    int mode, double storedStamp, int64_t& totalSize) {
  totalSize = 0;
  if (job.Terminated()) return {};

  // Critical entries first, in their order, so that they are claimed and hashed first (and
  // fetched first).
  std::vector<uint32_t> listOrder(listed.size());
  std::iota(listOrder.begin(), listOrder.end(), 0u);
  size_t boundary = 0;
  while (boundary < listed.size() && listed[boundary].critical) ++boundary;
  for (size_t i = boundary + 1; i < listed.size(); ++i) {
    if (listed[listOrder[i]].critical) std::swap(listOrder[i], listOrder[boundary++]);
  }

  display.SetStatus(TextId::kChecking);
  display.SetTotalMax(static_cast<int64_t>(listed.size())).SetTotalPosition(0);
  display.Apply();

  CheckShared shared(listed);
  // Critical entries first; then, when every file is hashed, the longest first, so that the
  // checkers finish together rather than one hashing a long file alone at the end.
  shared.order = listOrder;
  if (mode == kFullCheck) {
    std::stable_sort(shared.order.begin() + static_cast<std::ptrdiff_t>(boundary),
                     shared.order.end(),
                     [&](uint32_t a, uint32_t b) { return listed[a].size > listed[b].size; });
  }
  // A file in a lane goes slower than one hashed alone (on some processors much slower: each step
  // waits for vector instructions slower than the plain ones), while the lanes together go many
  // times faster. A file longer than every lane's fair share of the check is hashed alone, so
  // that it never keeps the others waiting at the end.
  int64_t bytesToHash = 0;
  for (const File& entry : listed) {
    if (HashedInCheck(entry, mode)) bytesToHash += BytesToHash(entry);
  }
  const auto lanes = static_cast<int64_t>(filelist::Md5Lanes::Widest());
  shared.laneLimit = bytesToHash / (lanes * platform::CPUCount());
  {
    std::vector<std::unique_ptr<TCheckerThread>> checkers;
    for (int i = 0; i < platform::CPUCount(); ++i) {
      checkers.push_back(std::make_unique<TCheckerThread>(job, display, shared, mode, storedStamp));
    }
    while (!checkers.empty()) {
      checkers.back()->WaitFor();
      checkers.pop_back();
    }
  }
  // The checkers hand their errors over; the boxes come from the job's own thread.
  for (const UnreadableFile& file : shared.unreadable) ShowUnreadableFile(display, file);

  // The stale entries, in the order above; an entry never claimed (the job was stopped) is
  // stale.
  WorkList stale;
  for (const uint32_t index : listOrder) {
    if (shared.fresh[index] || listed[index].size == 0) continue;
    stale.push_back(listed[index]);
    totalSize += listed[index].size;
  }
  if (!stale.empty()) stale.push_back(File());

  display.SetStatusText(u"");
  display.Apply();
  return stale;
}

}  // namespace orvalis::update
