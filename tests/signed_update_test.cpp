// Signed publications against the threats a signature must stop: a list, object or launcher
// changed after signing, a signature removed or made with another key, list and signature of
// two publications mixed, an older publication replayed, an expired one, endless data, and a
// change of keys. Each against the loopback server, with and without a trusted key.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "filelist/update_stamp.h"
#include "fixtures.h"
#include "signing/list_signature.h"
#include "update/signed_list.h"

namespace orvalis::test {
namespace {

const signing::SigningKey& OldKey() {
  static const signing::SigningKey key = signing::SigningKey::Generate();
  return key;
}

const signing::SigningKey& NewKey() {
  static const signing::SigningKey key = signing::SigningKey::Generate();
  return key;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

#ifndef _WIN32
// The most memory this process has held so far (VmHWM).
int64_t PeakResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %" SCNd64 " kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}
#endif

// What the server holds of one publication: its list and signature files.
struct Publication {
  std::string list;
  std::string signature;
};

class SignedUpdate : public UpdateJobTest {
 protected:
  // Publishes `files` signed with `key` as publication `number`; serves it unless told not to.
  Publication PublishSigned(const std::vector<GameFile>& files, const signing::SigningKey& key,
                            uint64_t number, std::optional<int64_t> expires = std::nullopt,
                            const GameFile* self = nullptr) {
    Publication publication;
    publication.list = PutObjectsAndList(server_, files, self, true);
    publication.signature = signing::SignList(publication.list, key, number, expires);
    Serve(publication);
    return publication;
  }

  void Serve(const Publication& publication) {
    server_.SetList(publication.list);
    server_.Put(signing::kSignatureFileName, publication.signature);
  }

  JobOptions Trusting(std::vector<const signing::SigningKey*> keys, bool fullCheck = false) {
    JobOptions options;
    options.fullCheck = fullCheck;
    for (const signing::SigningKey* key : keys) options.trustedKeys.push_back(key->Public());
    return options;
  }

  // Requests for anything but the list and its signature.
  std::vector<std::string> ObjectRequests() const {
    std::vector<std::string> requests;
    for (const Request& r : server_.Requests()) {
      if (r.path != "/files.xml" && r.path != "/files.xml.sig") {
        requests.push_back(r.method + " " + r.path);
      }
    }
    return requests;
  }

  // The job ended in one refusal box with `text`, status text 3, the buttons enabled again, and
  // the installation as it was: `kept` unchanged, no object fetched, the stamp and the
  // publication record untouched.
  void ExpectRefused(const Outcome& outcome, const std::string& text, double stampBefore,
                     uint64_t publicationBefore) {
    const auto boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes.size() ? boxes[0].text : "");
    EXPECT_EQ(boxes[0].caption, "Update refused");
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(outcome.statusIndex, 3);
    EXPECT_EQ(outcome.statusText, "Could not update files");
    EXPECT_TRUE(outcome.buttonsEnabled);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_EQ(StoredStamp(), stampBefore);
    EXPECT_EQ(update::HighestPublication(update::kClientFolder), publicationBefore);
    EXPECT_EQ(ReadFile(Local("data/kept.txt")), "the player's file\n");
  }

  // A game the player installed earlier, and its next version.
  void SetUp() override {
    UpdateJobTest::SetUp();
    WriteFile(Local("data/kept.txt"), "the player's file\n");
  }
  const std::vector<GameFile> game_ = {
      {"data\\kept.txt", "the published file\n", 7.0},
      {"system\\L2.exe", MakeContent(40'000, 1), 5.0, true},
  };
};

// Every way a list can arrive that a launcher with a key must not use: nothing is fetched or
// written, whatever the list names.
TEST_F(SignedUpdate, AListThatIsNotTheSignedPublicationIsRefusedBeforeAnythingIsTouched) {
  const Publication first = PublishSigned(game_, OldKey(), 1);
  std::vector<GameFile> changedGame = game_;
  changedGame[1].content = MakeContent(40'000, 9);
  struct Case {
    const char* threat;
    std::function<void()> serve;
    std::string box;
    uint64_t highestSeen = 0;
  };
  const int64_t expiry = Now() - 3600;
  const std::vector<Case> cases = {
      {"signature removed",
       [&] {
         server_.SetList(first.list);
         server_.Put(signing::kSignatureFileName, "");
         server_.SetBehaviour(signing::kSignatureFileName, Behaviour::Html404);
       },
       "The update list is not signed"},
      {"signed with another key", [&] { PublishSigned(game_, NewKey(), 1); },
       "The update list is signed by an unknown key"},
      {"list changed after signing",
       [&] {
         Serve({first.list + "<!-- -->\n", first.signature});
       },
       "The update list does not match its signature"},
      {"a block map swapped after signing",
       [&] {
         std::string swapped = first.list;
         swapped.insert(swapped.find("/>", swapped.find("<normal")),
                        " map=\"" + std::string(64, 'a') + "\"");
         Serve({swapped, first.signature});
       },
       "The update list does not match its signature"},
      {"list and signature of two publications",
       [&] {
         const Publication second = PublishSigned(changedGame, OldKey(), 2);
         Serve({second.list, first.signature});
       },
       "The update list does not match its signature"},
      {"signature's own lines changed",
       [&] {
         std::string forged = first.signature;
         forged.replace(forged.find("publication 1"), 13, "publication 9");
         Serve({first.list, forged});
       },
       "The update list does not match its signature"},
      {"signature damaged",
       [&] {
         Serve({first.list, "orvalis-signature 1\nkey 12\n"});
       },
       "The update list's signature is damaged"},
      {"expired", [&] { PublishSigned(game_, OldKey(), 3, expiry); },
       "The update list expired on " + signing::UtcText(expiry)},
      {"an older publication replayed", [&] { Serve(first); },
       "The update list is older than the one this game already has (publication 1 < 4)", 4},
      {"an entry without its SHA-256",
       [&] {
         const std::string list = PutObjectsAndList(server_, game_, nullptr, false);
         Serve({list, signing::SignList(list, OldKey(), 1, std::nullopt)});
       },
       Shown("data/kept.txt") + ": the signed list gives no SHA-256 for this file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threat);
    server_.SetBehaviour(signing::kSignatureFileName, Behaviour::Normal);
    c.serve();
    if (c.highestSeen != 0) {
      WriteFile(Local("system/publication.dat"), std::to_string(c.highestSeen) + "\n");
    }
    boxes_.Clear();
    server_.ClearRequests();
    const double stampBefore = StoredStamp();
    const Outcome outcome = RunJob(Trusting({&OldKey()}, true));
    ExpectRefused(outcome, c.box, stampBefore, c.highestSeen);
    EXPECT_TRUE(ObjectRequests().empty()) << ::testing::PrintToString(ObjectRequests());
    EXPECT_FALSE(Exists(Local("system/L2.exe")));
    std::filesystem::remove(platform::FsPath(Local("system/publication.dat")));
  }
}

// A signed publication is used, and its number kept; without a key, the same publication and
// an unsigned one are used as they always were (the signature is not even asked for).
TEST_F(SignedUpdate, ASignedPublicationIsUsedAndItsNumberKept) {
  PublishSigned(game_, OldKey(), 6);
  Outcome outcome = RunJob(Trusting({&OldKey()}));
  EXPECT_EQ(outcome.statusText, "Download complete, You may start the game");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), game_[0].content);
  EXPECT_EQ(update::HighestPublication(update::kClientFolder), 6u);
  EXPECT_EQ(StoredStamp(), 7.0);

  // The same publication again is not older: a second run finds everything in place.
  outcome = RunJob(Trusting({&OldKey()}, true));
  EXPECT_EQ(outcome.statusText, "All files are up to date, You may start the game");

  for (const bool signedList : {true, false}) {
    SCOPED_TRACE(signedList ? "signed, no key" : "unsigned, no key");
    std::vector<GameFile> next = game_;
    next[0].content = signedList ? "version 2\n" : "version 3\n";
    next[0].timestamp = signedList ? 8.0 : 9.0;
    if (signedList) {
      PublishSigned(next, NewKey(), 1);
    } else {
      Publish(server_, next);
      server_.SetBehaviour(signing::kSignatureFileName, Behaviour::Html404);
    }
    server_.ClearRequests();
    outcome = RunJob();
    EXPECT_EQ(outcome.statusText, "Download complete, You may start the game");
    EXPECT_EQ(ReadFile(Local("data/kept.txt")), next[0].content);
    for (const Request& r : server_.Requests()) EXPECT_NE(r.path, "/files.xml.sig");
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A launcher without a key ignores the list's SHA-256 digests, even wrong ones.
#ifndef _WIN32
// A record of the highest publication grown huge (its first byte "3", then 2 GiB of nothing,
// sparse on the disk) is read in a process that may not hold 1 GiB more than it has: only its
// start is read, so the number is still found there.
TEST_F(SignedUpdate, OnlyTheStartOfThePublicationRecordIsRead) {
  WriteFile(Local("system/publication.dat"), "3\n");
  std::filesystem::resize_file(Local("system/publication.dat"), uintmax_t{2} << 30);
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const long pages = [] {
      long size = 0;
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      if (statm == nullptr || std::fscanf(statm, "%ld", &size) != 1) size = 0;
      if (statm != nullptr) std::fclose(statm);
      return size;
    }();
    limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{1} << 30);
    ::setrlimit(RLIMIT_AS, &limit);
    try {
      ::_exit(update::HighestPublication(update::kClientFolder) == 3 ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST_F(SignedUpdate, WithoutAKeyTheListsSha256IsIgnored) {
  std::string list = PutObjectsAndList(server_, game_, nullptr, true);
  const std::string digest = signing::HexText(signing::Sha256Of(game_[0].content));
  list.replace(list.find(digest), digest.size(), std::string(64, '0'));
  server_.SetList(list);
  const Outcome outcome = RunJob();
  EXPECT_EQ(outcome.statusText, "Download complete, You may start the game");
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), game_[0].content);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// An object changed after signing, in a batch or alone, or one whose SHA-256 alone differs (an
// MD5 made to collide): never put in place, and the job ends there.
TEST_F(SignedUpdate, AFileThatDoesNotMatchTheSignedListIsNeverPutInPlace) {
  struct Case {
    const char* threat;
    int64_t listSize;  // above the single-file threshold: fetched alone
    bool md5Matches;
  };
  for (const Case& c :
       {Case{"object in a batch changed", -1, false}, Case{"large object changed", 10 << 20, false},
        Case{"same MD5, another SHA-256", -1, true}}) {
    SCOPED_TRACE(c.threat);
    std::vector<GameFile> game = game_;
    game[0].listSize = c.listSize;
    std::string list = PutObjectsAndList(server_, game, nullptr, true);
    const std::string tampered = "what an attacker sends\n";
    if (c.md5Matches) {
      const std::string digest = signing::HexText(signing::Sha256Of(game[0].content));
      list.replace(list.find(digest), digest.size(), std::string(64, 'a'));
    } else {
      server_.Put("data/kept.txt.bz2", Bzip2(tampered));
    }
    Serve({list, signing::SignList(list, OldKey(), 2, std::nullopt)});
    boxes_.Clear();
    const double stampBefore = StoredStamp();
    const Outcome outcome = RunJob(Trusting({&OldKey()}, true));
    ExpectRefused(outcome, Shown("data/kept.txt") + ": its content does not match the signed list",
                  stampBefore, 2);
    EXPECT_FALSE(Exists(Local("data/kept.txt") + ".tmp"));
    std::filesystem::remove(platform::FsPath(Local("system/publication.dat")));
  }
}

// A full check hashes with SHA-256 too: a file whose MD5 matches but whose SHA-256 does not is
// not taken as intact.
TEST_F(SignedUpdate, TheFullCheckJudgesInstalledFilesBySha256Too) {
  WriteFile(Local("data/kept.txt"), game_[0].content);
  std::string list = PutObjectsAndList(server_, {game_[0]}, nullptr, true);
  const std::string digest = signing::HexText(signing::Sha256Of(game_[0].content));
  list.replace(list.find(digest), digest.size(), std::string(64, 'b'));
  Serve({list, signing::SignList(list, OldKey(), 1, std::nullopt)});
  const Outcome outcome = RunJob(Trusting({&OldKey()}, true));
  EXPECT_EQ(outcome.statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            Shown("data/kept.txt") + ": its content does not match the signed list");
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), game_[0].content);
}

// The launcher's own file is held to the signed list like any other.
TEST_F(SignedUpdate, ALauncherChangedAfterSigningIsNotPutInPlace) {
  WriteFile(Local("orvalis-launcher"), "launcher v1");
  const GameFile self{"orvalis-launcher", "launcher v2"};
  PublishSigned(game_, OldKey(), 1, std::nullopt, &self);
  server_.Put("orvalis-launcher.bz2", Bzip2("a launcher an attacker wrote"));
  const double stampBefore = StoredStamp();
  const Outcome outcome = RunJob(Trusting({&OldKey()}));
  ExpectRefused(outcome, "orvalis-launcher: its content does not match the signed list",
                stampBefore, 1);
  EXPECT_EQ(ReadFile(Local("orvalis-launcher")), "launcher v1");

  // Published as signed, it is put in place.
  boxes_.Clear();
  PublishSigned(game_, OldKey(), 2, std::nullopt, &self);
  const Outcome good = RunJob(Trusting({&OldKey()}));
  EXPECT_EQ(good.statusText, "Download complete, You may start the game");
  EXPECT_EQ(ReadFile(Local("orvalis-launcher")), "launcher v2");
}

// An older, correctly signed publication replayed after a newer one was accepted.
TEST_F(SignedUpdate, ANewerPublicationOnceAcceptedCannotBeRolledBack) {
  std::vector<GameFile> older = game_;
  older[0].content = "an old file with a known flaw\n";
  const Publication first = PublishSigned(older, OldKey(), 1);
  const Publication second = PublishSigned(game_, OldKey(), 2);
  ASSERT_EQ(RunJob(Trusting({&OldKey()})).statusIndex, 6);
  Serve(first);
  server_.Put("data/kept.txt.bz2", Bzip2(older[0].content));
  WriteFile(Local("data/kept.txt"), "the player's file\n");
  const double stampBefore = StoredStamp();
  const Outcome outcome = RunJob(Trusting({&OldKey()}, true));
  ExpectRefused(outcome,
                "The update list is older than the one this game already has (publication 1 < 2)",
                stampBefore, 2);
}

// A key change: launchers bound to both keys accept lists from either, and go on working when
// the publisher signs with the new key alone.
TEST_F(SignedUpdate, ALauncherWithTheOldAndNewKeyFollowsAKeyChange) {
  PublishSigned(game_, OldKey(), 1);
  EXPECT_EQ(RunJob(Trusting({&OldKey(), &NewKey()})).statusIndex, 6);
  std::vector<GameFile> next = game_;
  next[0].content = "signed with the new key\n";
  next[0].timestamp = 8.0;
  PublishSigned(next, NewKey(), 2);
  EXPECT_EQ(RunJob(Trusting({&OldKey(), &NewKey()})).statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), next[0].content);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // A launcher that has only the old key refuses the new publication.
  EXPECT_EQ(RunJob(Trusting({&OldKey()})).statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The update list is signed by an unknown key");
}

// A signature or a list far larger than any real one is cut off with a message.
TEST_F(SignedUpdate, EndlessDataIsCutOff) {
  struct Case {
    std::string file;
    std::string reason;
  };
  for (const Case& c : {Case{signing::kSignatureFileName, "the signature is larger than 4 KiB"},
                        Case{"files.xml", "the list is larger than 256 MiB"}}) {
    SCOPED_TRACE(c.file);
    PublishSigned(game_, OldKey(), 1);
    server_.SetBehaviour(c.file, Behaviour::Endless);
    boxes_.Clear();
    server_.ClearRequests();
    const double stampBefore = StoredStamp();
    const Outcome outcome = RunJob(Trusting({&OldKey()}));
    const auto boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Unable to download...");
    EXPECT_EQ(boxes[0].text, server_.Address() + c.file + ": " + c.reason);
    EXPECT_EQ(outcome.statusIndex, 3);
    EXPECT_EQ(StoredStamp(), stampBefore);
    EXPECT_TRUE(ObjectRequests().empty());
    server_.SetBehaviour(c.file, Behaviour::Normal);
  }
#ifndef _WIN32
  // The list was held within its cap: never its old and its new copy at once on the way.
  EXPECT_LT(PeakResidentBytes(), (int64_t{256} << 20) + (int64_t{96} << 20));
#endif
}

}  // namespace
}  // namespace orvalis::test
