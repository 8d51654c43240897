#pragma once
// The check step: one checker thread per logical processor decides, entry by entry, which
// files must be fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "update/digest_lanes.h"
#include "update/list_names.h"

namespace orvalis::update {

class JobDisplay;

enum CheckMode : int { kFullCheck = 0, kQuickCheck = 1 };

// A file that could not be read for its digest: its path and the system's error code.
struct UnreadableFile {
  std::string path;
  int code = 0;
};

// Computes the MD5 of a local file in 64 KiB reads. Any thread. When it cannot be opened,
// returns why (and leaves `digest` as it was).
std::optional<UnreadableFile> FileMd5(const std::string& path, Md5Digest& digest);

// True when the local file at `path` holds the content `entry` names: its MD5, and its SHA-256
// too when the entry gives one (a signed list). In the same read. Any thread. When it cannot be
// opened, `unreadable` says why.
bool FileMatchesEntry(const std::string& path, const File& entry,
                      std::optional<UnreadableFile>& unreadable);

// The box about a file that could not be read: the path and the system's words, with the error
// code as its caption.
void ShowUnreadableFile(const JobDisplay& display, const UnreadableFile& file);

// Judges the entries of `listed` and returns the stale ones (copies: `listed` stays as it is),
// critical entries first, followed by a terminator entry (or nothing when none is stale); their
// total size in `totalSize`. A file that could not be read is stale, and shown in its box once
// the checkers are done. Returns nothing at once, with `totalSize` 0, when `job` has been asked
// to stop. Job thread.
WorkList CheckFiles(const platform::TThread& job, JobDisplay& display, const WorkList& listed,
                    int mode, double storedStamp, int64_t& totalSize);

// What the checkers of one check share: the entries, the order they are claimed in and the next
// to claim, which were found fresh, the files that could not be read, and the mutex that guards
// the claims and the unreadable files.
struct CheckShared {
  explicit CheckShared(const WorkList& list) : files(list), fresh(list.size()) {}
  const WorkList& files;
  std::vector<uint32_t> order;  // indices into files
  std::vector<uint8_t> fresh;   // by index into files: each written by the checker that claimed it
  int32_t nextIndex = 0;
  // Files of entries that the list says are at most this long are hashed in the checkers' lanes,
  // longer ones alone.
  int64_t laneLimit = 0;
  std::vector<UnreadableFile> unreadable;
  platform::TMutex mutex;
};

// Claims entries of the shared list (those to hash one at a time, those judged by their stamps a
// run at a time) and marks the fresh ones; the files it hashes go side by side in its lanes, or
// alone when they are long. Starts at construction; ends when every entry is
// claimed or when the job is asked to stop.
class TCheckerThread : public platform::TThread {
 public:
  TCheckerThread(const platform::TThread& job, JobDisplay& display, CheckShared& shared, int quick,
                 double storedStamp);
  ~TCheckerThread() override;

 protected:
  void Execute() override;

 private:
  // Entries judged by their stamps alone, claimed together.
  static constexpr size_t kStampRun = 64;

  // True when `entry` is judged by its stamp, not by its digest.
  bool StampsOnly(const File& entry) const;
  // Marks the entry at `index` fresh when its file needs no fetch, or hands the file to the
  // lanes, which judge it later.
  void Judge(uint32_t index);
  // Hashes in the lanes until a file is finished, and marks those that match fresh.
  void SettleLanes();

  const platform::TThread& job_;
  JobDisplay& display_;  // reaches the total bar
  CheckShared& shared_;
  const int quick_;
  const double storedStamp_;
  int64_t progress_ = 0;
  DigestLanes lanes_;
  std::vector<DigestLanes::Finished> finished_;
};

}  // namespace orvalis::update
