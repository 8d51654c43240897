#include "web_root.h"

#include <stdexcept>
#include <string>

#include "failure.h"
#include "platform/file_system.h"
#include "platform/files.h"

namespace orvalis::publish {
namespace fs = std::filesystem;
namespace {

// The number a publication folder is named with, or -1 for any other name.
long PublicationNumber(const fs::path& folder) {
  const std::string name = platform::Utf8Path(folder.filename());
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stol(name);
}

// The name beside `folder` that ends with `suffix` ("web" → "web.publications").
fs::path Beside(const fs::path& folder, const char* suffix) {
  fs::path name = folder;
  name += suffix;
  return name;
}

void SyncFolder(const fs::path& folder) {
  if (!platform::SyncFolder(platform::Utf8Path(folder))) Fail(folder, LastError());
}

}  // namespace

WebRoot::WebRoot(fs::path outDir) : outDir_(std::move(outDir)) {
  outDir_ = fs::absolute(outDir_).lexically_normal();
  if (!outDir_.has_filename()) outDir_ = outDir_.parent_path();
  publications_ = Beside(outDir_, ".publications");
  std::error_code error;
  if (!platform::kFoldersSwitchByLink && !fs::exists(outDir_, error) &&
      fs::is_directory(publications_ / "0", error)) {
    // A switch cut between its two renames: the publication before is shown again.
    fs::rename(publications_ / "0", outDir_, error);
    if (error) Fail(outDir_, "cannot show the publication before again: " + error.message());
  }
  const fs::file_status status = fs::symlink_status(outDir_, error);
  if (fs::is_symlink(status)) {
    const fs::path target = fs::canonical(outDir_, error);
    if (error) Fail(outDir_, "the link leads nowhere: " + error.message());
    live_ = target;
    liveNumber_ = target.parent_path() == fs::canonical(publications_, error)
                      ? PublicationNumber(target)
                      : -1;
    if (liveNumber_ < 0) {
      Fail(outDir_, "a link that does not lead into " + platform::Utf8Path(publications_) +
                        "; point it there, or make it a folder");
    }
  } else if (fs::is_directory(status)) {
    live_ = outDir_;
    plain_ = true;
  } else if (fs::exists(status)) {
    Fail(outDir_, "neither a folder nor a link to a publication");
  }
  // Folders numbered above the live one are publications that never became live. Beside a
  // plain folder shown by a link-switching system, every numbered one is a leftover: only a
  // system that switches plain folders keeps the one before as number 0.
  if (!fs::is_directory(publications_, error)) return;
  for (const auto& item : fs::directory_iterator(publications_)) {
    const long number = PublicationNumber(item.path());
    if (number > liveNumber_ || (plain_ && platform::kFoldersSwitchByLink && number >= 0)) {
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

void WebRoot::TradePlaces(const fs::path& publication) {
  // The shown folder is the live publication itself; it trades places with the new one and is
  // kept as the one before.
  const fs::path previous = publications_ / "0";
  std::error_code error;
  if (!live_) {
    fs::rename(publication, outDir_, error);
    if (error) Fail(outDir_, error.message());
  } else {
    fs::remove_all(previous, error);
    if (error) Fail(previous, error.message());
    if (!platform::ReplaceFolder(platform::Utf8Path(outDir_), platform::Utf8Path(publication),
                                 platform::Utf8Path(previous))) {
      Fail(outDir_, "cannot replace the folder with the new publication: " + LastError());
    }
  }
  SyncFolder(outDir_.parent_path());
  SyncFolder(publications_);
  live_ = outDir_;
}

void WebRoot::SwitchTo(const fs::path& publication) {
  if (!platform::kFoldersSwitchByLink) {
    TradePlaces(publication);
    return;
  }
  const fs::path parent = outDir_.parent_path();
  const fs::path previous = publications_ / "0";
  std::error_code error;
  const fs::path link = Beside(outDir_, ".switching");
  fs::remove(link, error);
  fs::create_symlink(publications_.filename() / publication.filename(), link, error);
  if (error) Fail(link, error.message());
  if (plain_) {
    // The plain folder and the link trade places in one step; the folder then joins the
    // publications as the one before.
    if (!platform::ReplaceFolder(platform::Utf8Path(outDir_), platform::Utf8Path(link),
                                 platform::Utf8Path(previous))) {
      const std::string why = LastError();
      fs::remove(link, error);
      Fail(outDir_, "cannot replace the folder with a link: " + why);
    }
    live_ = previous;
    liveNumber_ = 0;
    plain_ = false;
  } else if (!platform::RenameFile(platform::Utf8Path(link), platform::Utf8Path(outDir_))) {
    const std::string why = LastError();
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
