#include "web_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Fail(const fs::path& path, const std::string& what) {
  throw std::runtime_error(path.string() + ": " + what);
}

// The number a publication folder is named with, or -1 for any other name.
long PublicationNumber(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stol(name);
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(folder, std::strerror(errno));
  const int result = ::fsync(fd);
  ::close(fd);
  if (result != 0) Fail(folder, std::strerror(errno));
}

}  // namespace

WebRoot::WebRoot(fs::path outDir) : outDir_(std::move(outDir)) {
  outDir_ = fs::absolute(outDir_).lexically_normal();
  if (!outDir_.has_filename()) outDir_ = outDir_.parent_path();
  publications_ = outDir_.parent_path() / (outDir_.filename().string() + ".publications");
  std::error_code error;
  const fs::file_status status = fs::symlink_status(outDir_, error);
  if (fs::is_symlink(status)) {
    const fs::path target = fs::canonical(outDir_, error);
    if (error) Fail(outDir_, "the link leads nowhere: " + error.message());
    live_ = target;
    liveNumber_ = target.parent_path() == fs::canonical(publications_, error)
                      ? PublicationNumber(target)
                      : -1;
    if (liveNumber_ < 0) {
      Fail(outDir_, "a link that does not lead into " + publications_.string() +
                        "; point it there, or make it a folder");
    }
  } else if (fs::is_directory(status)) {
    live_ = outDir_;
    plain_ = true;
  } else if (fs::exists(status)) {
    Fail(outDir_, "neither a folder nor a link to a publication");
  }
  // Folders numbered above the live one are publications that never became live.
  if (!fs::is_directory(publications_, error)) return;
  for (const auto& item : fs::directory_iterator(publications_)) {
    const long number = PublicationNumber(item.path());
    if (number > liveNumber_ || (plain_ && number >= 0)) {
      fs::remove_all(item.path(), error);
      if (error) Fail(item.path(), error.message());
    }
  }
}

fs::path WebRoot::StartPublication() {
  std::error_code error;
  fs::create_directories(publications_, error);
  if (error) Fail(publications_, error.message());
  const fs::path next = publications_ / std::to_string(liveNumber_ + 1);
  fs::remove_all(next, error);
  if (!fs::create_directory(next, error) || error) Fail(next, error.message());
  return next;
}

void WebRoot::SwitchTo(const fs::path& publication) {
  const fs::path parent = outDir_.parent_path();
  const fs::path link = parent / (outDir_.filename().string() + ".switching");
  std::error_code error;
  fs::remove(link, error);
  fs::create_symlink(publications_.filename() / publication.filename(), link, error);
  if (error) Fail(link, error.message());
  if (plain_) {
    // The plain folder and the link trade places in one step; the folder then joins the
    // publications as the one before.
    if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, outDir_.c_str(), RENAME_EXCHANGE) != 0) {
      const std::string why = std::strerror(errno);
      fs::remove(link, error);
      Fail(outDir_, "cannot replace the folder with a link: " + why);
    }
    const fs::path previous = publications_ / "0";
    if (::rename(link.c_str(), previous.c_str()) != 0) Fail(previous, std::strerror(errno));
    live_ = previous;
    liveNumber_ = 0;
    plain_ = false;
  } else if (::rename(link.c_str(), outDir_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    fs::remove(link, error);
    Fail(outDir_, why);
  }
  SyncFolder(parent);
  SyncFolder(publications_);
  // Only the live publication and the one it replaced are kept.
  const long kept = liveNumber_;
  liveNumber_ = PublicationNumber(publication);
  live_ = publication;
  for (const auto& item : fs::directory_iterator(publications_)) {
    const long number = PublicationNumber(item.path());
    if (number >= 0 && number != liveNumber_ && number != kept) fs::remove_all(item.path(), error);
  }
}

}  // namespace orvalis::publish
