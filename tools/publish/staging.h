#pragma once
// The files of one publication, written under temporary names and put in place together: no
// live object is touched until every new one is whole and on the disk, and a publication that
// fails leaves the web root as it was.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace orvalis::publish {

class Staging {
 public:
  explicit Staging(std::filesystem::path outDir);
  // Removes every temporary file that was not put in place.
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Creates the temporary file of `final` afresh and exclusively (a file or link left at its
  // name is removed, never followed). Any thread. Throws naming the file when it cannot.
  platform::FileHandle Create(const std::filesystem::path& final);
  // Closes a file made by Create once it is written (flushed first where Flush cannot reach the
  // disk for it later). Throws naming `final` when the flush fails.
  void Close(platform::FileHandle& file, const std::filesystem::path& final);
  // Waits until everything written so far is on the disk.
  void Flush();
  // Renames the temporary files made since the last call over their final names, in the order
  // they were made, and flushes the renames. Throws naming the file when one cannot be renamed.
  void PutInPlace();

 private:
  std::filesystem::path outDir_;
  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged_;  // temporary, final
};

// The temporary name of `final`.
std::filesystem::path TemporaryName(const std::filesystem::path& final);

}  // namespace orvalis::publish
