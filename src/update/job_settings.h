#pragma once
// What one update job is asked to do: its parameters as the window hands them over, and the
// part of them that stays fixed for the job's life.

#include <string>
#include <vector>

#include "platform/text_list.h"
#include "signing/ed25519_key.h"
#include "update/ui_sink.h"

namespace orvalis::update {

// The game client's folder, relative to the launcher folder, in the list's form; it holds the
// update stamp and the player's choices.
inline constexpr char16_t kClientFolder[] = u"system\\";

// How long a request may receive nothing before it counts as failed (a stall).
inline constexpr int kStallSeconds = 30;
// A large file or a batch whose connection broke or stalled is tried again this many times,
// after a pause that doubles from this one up to 15 times it (2, 4, 8, 16, 30 seconds: an outage
// of a minute, a server restart or a Wi-Fi reconnect, is outlasted), before the download fails.
inline constexpr int kRetries = 5;
inline constexpr int kFirstRetryPauseMs = 2000;
inline constexpr int kLongestRetryPauseFactor = 15;

// How a launcher that the list names differently from the running one is put in place.
enum class SelfReplacement {
  // The running launcher: download beside it, hand over to the replacement script, and end.
  Script,
  // A tool that only keeps the launcher file up to date: download it in place and go on.
  InPlace,
};

// What one job is asked to do, fixed for its life: the parameters of DownloadSettings without
// the display it drives.
struct JobSettings {
  std::u16string address;  // base address of the update server; must end with "/"
  // Addresses that serve copies of the update server's objects and packs, each ending with "/":
  // tried in order before the update address.
  std::vector<std::u16string> mirrors;
  std::u16string folder;  // client folder relative to the launcher folder: "system\"
  bool startJobFlag = false;
  bool fullCheck = false;  // hash every entry
  bool noVerifyPeer = false;
  bool noVerifyHost = false;
  std::string caFile;  // an extra trusted CA file, or empty for the system store only
  SelfReplacement selfReplacement = SelfReplacement::Script;
  // A request that receives nothing for this many seconds has failed.
  int stallSeconds = kStallSeconds;
  // The pause before the first retry of a broken download.
  int firstRetryPauseMs = kFirstRetryPauseMs;
  // The publisher's keys: when there is one, only a list signed with one of them is used.
  std::vector<signing::PublicKey> trustedKeys;
  // Files this launcher placed that the list no longer names stay after an update.
  bool keepRemovedFiles = false;
  // Only check the installation against the list: nothing is fetched, replaced or removed.
  bool checkOnly = false;
  // A stale file with a block map is rebuilt from the local copy and the chunks it lacks; off:
  // every file comes whole.
  bool patchFiles = true;
};

// The parameters of one job, handed by value to its constructor: what it is asked, and the
// display it drives. The job keeps the first part as its JobSettings.
struct DownloadSettings : JobSettings {
  UiSink* sink = nullptr;                     // the controls the job drives (not owned)
  platform::LockedTextList* texts = nullptr;  // status text n is entry n (not owned)
};

}  // namespace orvalis::update
