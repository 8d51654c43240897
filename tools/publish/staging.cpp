#include "staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Fail(const fs::path& path, const std::string& what) {
  throw std::runtime_error(path.string() + ": " + what);
}

}  // namespace

fs::path TemporaryName(const fs::path& final) {
  fs::path temporary = final;
  temporary += ".publishing";
  return temporary;
}

Staging::Staging(fs::path outDir) : outDir_(std::move(outDir)) {}

Staging::~Staging() {
  for (const auto& [temporary, final] : staged_) ::unlink(temporary.c_str());
}

platform::FileHandle Staging::Create(const fs::path& final) {
  std::error_code error;
  fs::create_directories(final.parent_path(), error);
  if (error) Fail(final.parent_path(), error.message());
  const fs::path temporary = TemporaryName(final);
  // unlink removes a link itself, never its target; the exclusive creation refuses anything
  // that appears at the name in between.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) Fail(temporary, std::strerror(errno));
  platform::FileHandle file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.IsOpen()) Fail(temporary, std::strerror(errno));
  std::lock_guard lock(mutex_);
  staged_.emplace_back(temporary, final);
  return file;
}

void Staging::Flush() {
  platform::FileHandle folder(::open(outDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() || ::syncfs(folder.Fd()) != 0) Fail(outDir_, std::strerror(errno));
}

void Staging::PutInPlace() {
  std::lock_guard lock(mutex_);
  while (!staged_.empty()) {
    const auto& [temporary, final] = staged_.front();
    if (::rename(temporary.c_str(), final.c_str()) != 0) Fail(final, std::strerror(errno));
    staged_.erase(staged_.begin());
  }
  Flush();
}

}  // namespace orvalis::publish
