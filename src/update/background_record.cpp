#include "update/background_record.h"

#include <exception>
#include <utility>

namespace orvalis::update {

void BackgroundRecord::Start(platform::FileHandle file, std::string path, std::string text,
                             std::string temporarySuffix, uint64_t bit) {
  Wait();
  done_ = false;
  written_ = false;
  bit_ = bit;
  thread_ = std::thread([this, file = std::move(file), path = std::move(path),
                         text = std::move(text), suffix = std::move(temporarySuffix)]() mutable {
    // The record before this one, if any, still vouches for an earlier boundary when this one
    // cannot be written.
    try {
      written_ = file.IsOpen() && file.Flush() &&
                 (platform::WriteWholeFile(path, text, 0644, suffix), true);
    } catch (const std::exception&) {
      written_ = false;
    }
    done_ = true;
  });
}

std::optional<uint64_t> BackgroundRecord::Wait() {
  if (!thread_.joinable()) return std::nullopt;
  thread_.join();
  if (!written_) return std::nullopt;
  written_ = false;
  return bit_;
}

}  // namespace orvalis::update
