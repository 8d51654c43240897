#include "web_root.h"

#include <stdexcept>
#include <string>

#include "failure.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "publish_state.h"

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

// A publication that got as far as its record: the last thing written before a switch.
bool IsWhole(const fs::path& publication) {
  std::error_code error;
  return fs::is_regular_file(publication / "files.xml", error) &&
         fs::is_regular_file(StateFile(publication), error);
}

// Makes `switching` a new link to `target`, replacing a leftover of an earlier run.
void MakeSwitchingLink(const fs::path& switching, const fs::path& target) {
  std::error_code error;
  fs::remove(switching, error);
  fs::create_symlink(target, switching, error);
  if (error) Fail(switching, error.message());
}

// Makes `link` a new link to `target`, replacing whatever stood there, in one rename.
void PointLink(const fs::path& link, const fs::path& target, const fs::path& switching) {
  MakeSwitchingLink(switching, target);
  std::error_code error;
  if (!platform::RenameFile(platform::Utf8Path(switching), platform::Utf8Path(link))) {
    const std::string why = LastError();
    fs::remove(switching, error);
    Fail(link, why);
  }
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
  if (fs::is_symlink(fs::symlink_status(outDir_, error)) && !fs::exists(outDir_, error)) {
    MendDanglingLink();
  }
  const fs::file_status status = fs::symlink_status(outDir_, error);
  if (fs::is_symlink(status) && !fs::exists(outDir_, error)) {
    // Nothing whole to show again: the next publication replaces the link.
    liveNumber_ = 0;
  } else if (fs::is_symlink(status)) {
    const fs::path target = fs::canonical(outDir_, error);
    if (error) Fail(outDir_, "cannot follow the link: " + error.message());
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

void WebRoot::MendDanglingLink() {
  std::error_code error;
  long newest = -1;
  if (fs::is_directory(publications_, error)) {
    for (const auto& item : fs::directory_iterator(publications_)) {
      const long number = PublicationNumber(item.path());
      if (number > newest && IsWhole(item.path())) newest = number;
    }
  }
  const std::string was = platform::Utf8Path(fs::read_symlink(outDir_, error));
  if (newest < 0) {
    mended_ = platform::Utf8Path(outDir_) + " was a link to " + was +
              ", which is gone, and no whole publication was left; it is published afresh";
    return;
  }
  const fs::path target = publications_.filename() / std::to_string(newest);
  PointLink(outDir_, target, Beside(outDir_, ".switching"));
  SyncFolder(outDir_.parent_path());
  mended_ = platform::Utf8Path(outDir_) + " was a link to " + was + ", which is gone; it shows " +
            platform::Utf8Path(target) + " again";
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
  live_ = outDir_;
  SyncAfterSwitch(outDir_);
}

void WebRoot::SyncAfterSwitch(const fs::path& publication) {
  try {
    SyncFolder(outDir_.parent_path());
    SyncFolder(publications_);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(platform::Utf8Path(publication) +
                             " is live, but the switch may not have reached the disk: " + e.what());
  }
}

void WebRoot::ReplaceLink(const fs::path& publication) {
  const fs::path target = publications_.filename() / publication.filename();
  const fs::path link = Beside(outDir_, ".switching");
  if (!plain_) {
    PointLink(outDir_, target, link);
    return;
  }
  // The plain folder and the link trade places in one step; the folder then joins the
  // publications as the one before.
  MakeSwitchingLink(link, target);
  std::error_code error;
  if (!platform::ReplaceFolder(platform::Utf8Path(outDir_), platform::Utf8Path(link),
                               platform::Utf8Path(publications_ / "0"))) {
    const std::string why = LastError();
    fs::remove(link, error);
    Fail(outDir_, "cannot replace the folder with a link: " + why);
  }
  liveNumber_ = 0;
  plain_ = false;
}

void WebRoot::SwitchTo(const fs::path& publication) {
  if (!platform::kFoldersSwitchByLink) {
    TradePlaces(publication);
    return;
  }
  ReplaceLink(publication);
  // From here on the publication is live: whatever fails after this leaves it so.
  const long kept = liveNumber_;
  liveNumber_ = PublicationNumber(publication);
  live_ = publication;
  SyncAfterSwitch(publication);
  // Only the live publication and the one it replaced are kept.
  std::error_code error;
  for (const auto& item : fs::directory_iterator(publications_, error)) {
    const long number = PublicationNumber(item.path());
    if (number >= 0 && number != liveNumber_ && number != kept) fs::remove_all(item.path(), error);
  }
}

}  // namespace orvalis::publish
