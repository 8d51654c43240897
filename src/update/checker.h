#pragma once
// The check step: one checker thread per logical processor decides, entry by entry, which
// files must be fetched.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/thread.h"
#include "update/file_record.h"

namespace orvalis::update {

class TDownloaderThread;

enum CheckMode : int { kFullCheck = 0, kQuickCheck = 1 };

// Computes the MD5 of a local file in 64 KiB reads. When it cannot be opened, shows a box with
// the path and the system error code and returns false. Any thread.
bool FileMd5(const std::string& path, Md5Digest& digest);

// Leaves in `files` only the stale entries followed by a terminator entry (or nothing when
// none is stale), critical entries first, and their total size in job.totalSize. Returns at
// once, leaving `files` untouched, when the job has been asked to stop. Job thread.
void CheckFiles(TDownloaderThread& job, WorkList& files, int mode, double storedStamp);

// Claims entries of the shared work list one at a time and marks fresh ones with size 0. Starts
// at construction; ends when it meets an entry of size 0 (the terminator guarantees one) or
// when the job is asked to stop.
class TCheckerThread : public platform::TThread {
 public:
  TCheckerThread(TDownloaderThread& job, platform::TMutex& mutex, int32_t& nextIndex,
                 WorkList& files, int quick, double storedStamp);
  ~TCheckerThread() override;

  int quick;
  double storedStamp;
  WorkList& files;
  int32_t& nextIndex;
  platform::TMutex& mutex;
  TDownloaderThread& job;  // reaches the total bar through the job's UI sink
  int64_t progress = 0;

 protected:
  void Execute() override;

 private:
  // Marks `entry` fresh (size 0) or leaves it stale.
  void Judge(File& entry);
};

}  // namespace orvalis::update
