#include "staging.h"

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
  platform::FileHandle file = platform::CreateAfresh(temporary.string());
  if (!file.IsOpen()) Fail(temporary, platform::ErrorDescription(platform::LastErrorCode()));
  std::lock_guard lock(mutex_);
  staged_.emplace_back(temporary, final);
  return file;
}

void Staging::Flush() {
  if (!platform::SyncFileSystem(outDir_.string())) {
    Fail(outDir_, platform::ErrorDescription(platform::LastErrorCode()));
  }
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
