#pragma once
// The web root switches from one complete publication to the next in one step. OUT_DIR is a
// link to a numbered folder of OUT_DIR.publications; a publication is built in the next number
// beside the live one and becomes live when the link is replaced by one rename. The publication
// it replaced stays until the next switch, so nothing a player's launcher may still be reading
// goes away under it. Where links are not used for this (Windows), OUT_DIR is the live
// publication itself, the new one trades places with it, and the one before is kept as
// OUT_DIR.publications/0.

#include <filesystem>
#include <optional>
#include <string>

namespace orvalis::publish {

class WebRoot {
 public:
  // Looks at OUT_DIR: a link to a publication, a plain folder (the layout of earlier versions,
  // which is converted at the first switch), or nothing yet. A link that leads nowhere (its
  // publication was removed by hand or by an older version of this tool) is pointed again at
  // the newest whole publication, or left to be replaced by the next one when there is none.
  // Removes the folders of publications that never became live. Throws std::runtime_error
  // naming what it cannot read or remove.
  explicit WebRoot(std::filesystem::path outDir);

  // What the constructor mended, in a sentence for the operator; empty when nothing.
  const std::string& Mended() const { return mended_; }

  // The folder whose list and objects the web root shows now, if any.
  const std::optional<std::filesystem::path>& Live() const { return live_; }
  // Where publications are built: OUT_DIR.publications.
  const std::filesystem::path& Publications() const { return publications_; }

  // Makes the next publication's folder, empty. Throws naming it when it cannot.
  std::filesystem::path StartPublication();
  // Makes `publication` live in one rename, flushed to the disk; then removes every publication
  // but it and the one it replaced. Throws naming what failed. A failure before the rename
  // leaves the web root unchanged; one after it (flushing the folders) leaves `publication`
  // live, Live() names it, and the message says so.
  void SwitchTo(const std::filesystem::path& publication);

 private:
  // SwitchTo where the shown folder is a plain folder (no links).
  void TradePlaces(const std::filesystem::path& publication);
  // The rename of SwitchTo where the shown folder is a link.
  void ReplaceLink(const std::filesystem::path& publication);
  // Points the link that leads nowhere at the newest whole publication, if there is one.
  void MendDanglingLink();
  // Flushes the folders the switch changed; throws saying that `publication` is live.
  void SyncAfterSwitch(const std::filesystem::path& publication);

  std::filesystem::path outDir_;
  std::filesystem::path publications_;
  std::optional<std::filesystem::path> live_;
  bool plain_ = false;  // OUT_DIR is a folder, not yet a link
  long liveNumber_ = 0;
  std::string mended_;
};

}  // namespace orvalis::publish
