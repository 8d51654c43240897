// The list that did not change is not sent again: the kept copy, asked about with its ETag, used
// on a 304 and checked again as if it had just arrived; and a list and signature of two
// publications (a cache or a store in the middle of a switch) fetched once more before refusal.

#include "update/kept_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "fixtures.h"
#include "signing/list_signature.h"

namespace orvalis::test {
namespace {

const signing::SigningKey& Key() {
  static const signing::SigningKey key = signing::SigningKey::Generate();
  return key;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

class KeptList : public UpdateJobTest {
 protected:
  void SetUp() override {
    UpdateJobTest::SetUp();
    server_.SetListValidators(true);
  }

  // Serves `files` signed as publication `number`; returns the list and its signature.
  std::pair<std::string, std::string> ServeSigned(const std::vector<GameFile>& files,
                                                  uint64_t number,
                                                  std::optional<int64_t> expires = std::nullopt) {
    const std::string list = PutObjectsAndList(server_, files, nullptr, true);
    server_.SetList(list);
    std::string signature = signing::SignList(list, Key(), number, expires);
    server_.Put(signing::kSignatureFileName, signature);
    return {list, signature};
  }

  JobOptions Trusting() {
    JobOptions options;
    options.trustedKeys.push_back(Key().Public());
    return options;
  }

  // The list requests since the last ClearRequests, by the If-None-Match each carried.
  std::vector<std::string> ListConditions() const {
    std::vector<std::string> conditions;
    for (const Request& request : server_.Requests()) {
      if (request.path == "/files.xml") conditions.push_back(request.ifNoneMatch);
    }
    return conditions;
  }

  const std::vector<GameFile> game_ = {{"system\\L2.exe", MakeContent(20'000, 1), 2.0, true},
                                       {"data\\kept.txt", MakeContent(3000, 2), 2.0}};
};

TEST_F(KeptList, AnUnchangedListIsNotSentAgainAndAChangedOneIs) {
  const std::string list = PutObjectsAndList(server_, game_, nullptr, false);
  server_.SetList(list);
  EXPECT_EQ(RunJob().statusIndex, 6);
  const std::string etag = "\"" + Md5Hex(list) + "\"";
  EXPECT_EQ(ReadFile(Local("system/files.xml.kept")),
            "orvalis kept answer 1\n" + etag + "\n\n" + list);

  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusText, "All files are up to date, You may start the game");
  EXPECT_EQ(ListConditions(), std::vector<std::string>{etag});

  // A new publication: the condition fails, the new list is used and kept.
  std::vector<GameFile> changed = game_;
  changed[1].content = "changed";
  changed[1].timestamp = 3.0;
  const std::string next = PutObjectsAndList(server_, changed, nullptr, false);
  server_.SetList(next);
  server_.ClearRequests();
  EXPECT_EQ(RunJob().statusIndex, 6);
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), "changed");
  EXPECT_EQ(ReadFile(Local("system/files.xml.kept")),
            "orvalis kept answer 1\n\"" + Md5Hex(next) + "\"\n\n" + next);

  // A server that stops sending validators: the kept copy is asked about once more, then
  // dropped, and nothing is asked conditionally after that.
  server_.SetListValidators(false);
  server_.ClearRequests();
  RunJob();
  EXPECT_FALSE(Exists(Local("system/files.xml.kept")));
  RunJob();
  EXPECT_EQ(ListConditions(), (std::vector<std::string>{"\"" + Md5Hex(next) + "\"", ""}));
}

TEST_F(KeptList, AKeptSignedListIsCheckedAgainOnEveryStart) {
  // Valid for a few seconds (time enough for the first start on a busy machine): the kept copy,
  // answered by a 304 once it has expired, is refused.
  const int64_t expires = Now() + 4;
  ServeSigned(game_, 1, expires);
  EXPECT_EQ(RunJob(Trusting()).statusIndex, 6);
  ASSERT_TRUE(Exists(Local("system/files.xml.kept")));
  while (Now() <= expires) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server_.ClearRequests();
  const Outcome outcome = RunJob(Trusting());
  EXPECT_EQ(outcome.statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The update list expired on " + signing::UtcText(expires));
  EXPECT_FALSE(ListConditions().front().empty());
}

TEST_F(KeptList, AKeptCopyChangedOnTheDiskIsFetchedAfresh) {
  const auto [list, signature] = ServeSigned(game_, 1);
  EXPECT_EQ(RunJob(Trusting()).statusIndex, 6);
  std::string kept = ReadFile(Local("system/files.xml.kept"));
  kept += "<!-- changed on the disk -->\n";
  WriteFile(Local("system/files.xml.kept"), kept);
  server_.ClearRequests();
  boxes_.Clear();
  EXPECT_EQ(RunJob(Trusting()).statusText, "All files are up to date, You may start the game");
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Asked only if changed, then whole, with caches told to ask the server.
  const std::vector<std::string> conditions = ListConditions();
  ASSERT_EQ(conditions.size(), 2u);
  EXPECT_FALSE(conditions[0].empty());
  EXPECT_TRUE(conditions[1].empty());
  EXPECT_EQ(server_.Requests()[2].cacheControl, "no-cache");
  EXPECT_EQ(ReadFile(Local("system/files.xml.kept")).substr(kept.find('<')), list);
}

TEST_F(KeptList, AListAndSignatureOfTwoPublicationsAreFetchedOnceMore) {
  const auto first = ServeSigned(game_, 1);
  std::vector<GameFile> changed = game_;
  changed[1].content = "second publication";
  const auto second = ServeSigned(changed, 2);
  // The new list arrives with the old signature (a cache in the middle of the switch); a moment
  // later both are the new publication's.
  server_.SetList(second.first);
  server_.PutSequence(signing::kSignatureFileName, {first.second, second.second});
  const Outcome outcome = RunJob(Trusting());
  EXPECT_EQ(outcome.statusIndex, 6);
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(ReadFile(Local("data/kept.txt")), "second publication");
  EXPECT_EQ(ListConditions().size(), 2u);

  // Two publications still after the second try: refused, as before.
  server_.PutSequence(signing::kSignatureFileName, {first.second});
  server_.SetList(second.first + "<!-- -->\n");
  boxes_.Clear();
  EXPECT_EQ(RunJob(Trusting()).statusIndex, 3);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The update list does not match its signature");
}

}  // namespace
}  // namespace orvalis::test
