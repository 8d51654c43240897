/*
 * Writes go to a temporary sibling of each final file, and a shared list of pairs records what is
 * still to be renamed. Callers Create, write, Close, then Flush before PutInPlace, which does not
 * itself flush contents before renaming. Whatever remains listed at destruction is deleted.
 */
#include "staging.h"

#include <stdexcept>

#include "failure.h"
#include "platform/file_system.h"

namespace orvalis::publish {
namespace fs = std::filesystem;
fs::path TemporaryName(const fs::path& final) {
  fs::path temporary = final;
  // Appends without a separator, so "files.xml" becomes "files.xml.publishing" in the same folder,
  // and the rename stays within one directory.
  temporary += ".publishing";
  return temporary;
}

Staging::Staging(fs::path outDir) : outDir_(std::move(outDir)) {}

Staging::~Staging() {
  for (const auto& [temporary, final] : staged_)
    platform::RemoveFile(platform::Utf8Path(temporary));
}

platform::FileHandle Staging::Create(const fs::path& final) {
  std::error_code error;
  fs::create_directories(final.parent_path(), error);
  if (error) Fail(final.parent_path(), error.message());
  const fs::path temporary = TemporaryName(final);
  platform::FileHandle file = platform::CreateAfresh(platform::Utf8Path(temporary));
  if (!file.IsOpen()) Fail(temporary, LastError());
  // Guards only the list, so threads can create files in parallel.
  std::lock_guard lock(mutex_);
  staged_.emplace_back(temporary, final);
  return file;
}

void Staging::Close(platform::FileHandle& file, const fs::path& final) {
  if (!platform::kSyncFileSystemReachesTheDisk && !file.Flush()) Fail(final, LastError());
  file.Close();
}

void Staging::Flush() {
  if (!platform::SyncFileSystem(platform::Utf8Path(outDir_))) Fail(outDir_, LastError());
}

void Staging::PutInPlace() {
  std::lock_guard lock(mutex_);
  while (!staged_.empty()) {
    const auto& [temporary, final] = staged_.front();
    if (!platform::RenameFile(platform::Utf8Path(temporary), platform::Utf8Path(final))) {
      Fail(final, LastError());
    }
    // Dropped only after its rename succeeded: on a throw the entry stays listed and the
    // destructor removes its temporary file.
    staged_.erase(staged_.begin());
  }
  Flush();
}

}  // namespace orvalis::publish
