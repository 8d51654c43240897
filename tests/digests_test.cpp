#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filelist/md5.h"
#include "filelist/md5_lanes.h"
#include "filelist/paired_digests.h"
#include "signing/sha256.h"

namespace orvalis::filelist {
namespace {

// The system's own MD5 of `bytes`: what every lane must give.
Md5Digest SystemMd5(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.Finish();
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Lengths around every edge of the padding (55 and 56 bytes in a last block, a block's end) and
// of a block count, a long one among them.
const size_t kLengths[] = {0,   1,   3,   55,  56,  57,   63,   64,     65,
                           119, 120, 127, 128, 129, 1000, 4096, 100'003};

class Md5LanesTest : public ::testing::TestWithParam<Md5LaneWidth> {
 protected:
  void SetUp() override {
    if (!Md5Lanes::Runs(GetParam())) GTEST_SKIP() << "this processor has no lanes of that width";
  }
};

// Every lane takes a message of its own, the lanes of shorter ones finishing and starting the
// next while the others go on; lanes go idle between steps, and a lane's blocks go now with the
// others and now alone. Each digest is the system's.
TEST_P(Md5LanesTest, EachLaneGivesTheDigestOfItsOwnBytes) {
  Md5Lanes lanes(GetParam());
  const size_t width = lanes.Lanes();
  ASSERT_EQ(width, static_cast<size_t>(GetParam()));
  std::mt19937 random(7);
  std::vector<std::string> messages;
  for (int round = 0; round < 3; ++round) {
    for (const size_t length : kLengths) messages.push_back(RandomBytes(random, length));
  }

  struct Lane {
    size_t message = SIZE_MAX;  // none
    size_t taken = 0;
  };
  std::vector<Lane> busy(width);
  size_t next = 0;
  size_t checked = 0;
  for (int step = 0; checked < messages.size(); ++step) {
    // A lane whose message has less than a block left finishes it and takes the next.
    for (size_t l = 0; l < width; ++l) {
      Lane& lane = busy[l];
      if (lane.message != SIZE_MAX && messages[lane.message].size() - lane.taken < 64) {
        const std::string& m = messages[lane.message];
        EXPECT_EQ(lanes.Finish(l, reinterpret_cast<const uint8_t*>(m.data()) + lane.taken,
                               m.size() - lane.taken),
                  SystemMd5(m))
            << "message of " << m.size() << " bytes in lane " << l << " of " << width;
        ++checked;
        lane.message = SIZE_MAX;
      }
      if (lane.message == SIZE_MAX && next < messages.size()) {
        lane = {next++, 0};
        lanes.Start(l);
      }
    }
    // Some lanes sit this step out; every busy one with a block left takes as many as the
    // shortest of them has.
    const uint8_t* data[Md5Lanes::kMostLanes] = {};
    size_t blocks = SIZE_MAX;
    size_t taking = 0;
    for (size_t l = 0; l < width; ++l) {
      const Lane& lane = busy[l];
      if (lane.message == SIZE_MAX || (l + static_cast<size_t>(step)) % 3 == 0) continue;
      const std::string& m = messages[lane.message];
      if (m.size() - lane.taken < 64) continue;
      data[l] = reinterpret_cast<const uint8_t*>(m.data()) + lane.taken;
      blocks = std::min(blocks, (m.size() - lane.taken) / 64);
      ++taking;
    }
    if (taking == 0) continue;
    blocks = std::min<size_t>(blocks, 1 + static_cast<size_t>(step) % 5);
    if (taking == 1 && step % 2 == 0) {
      const size_t l = static_cast<size_t>(
          std::find_if(std::begin(data), std::end(data), [](auto* p) { return p != nullptr; }) -
          std::begin(data));
      lanes.TakeAlone(l, data[l], blocks);
    } else {
      lanes.Take(data, blocks);
    }
    for (size_t l = 0; l < width; ++l) {
      if (data[l] != nullptr) busy[l].taken += 64 * blocks;
    }
  }
  EXPECT_EQ(checked, messages.size());
}

INSTANTIATE_TEST_SUITE_P(EveryWidth, Md5LanesTest,
                         ::testing::Values(Md5LaneWidth::kOne, Md5LaneWidth::kFour,
                                           Md5LaneWidth::kEight, Md5LaneWidth::kSixteen),
                         [](const auto& info) {
                           return "Lanes" + std::to_string(static_cast<int>(info.param));
                         });

TEST(Md5Lanes, TheWidestIsTheDefaultAndEveryProcessorRunsFour) {
  EXPECT_TRUE(Md5Lanes::Runs(Md5LaneWidth::kFour));
  EXPECT_TRUE(Md5Lanes::Runs(Md5Lanes::Widest()));
  EXPECT_EQ(Md5Lanes().Lanes(), static_cast<size_t>(Md5Lanes::Widest()));
}

// The pair gives the system's digests for every length, whatever pieces the bytes come in, and
// starts afresh after each.
TEST(PairedDigests, GiveTheSystemsMd5AndSha256InAnyPieces) {
  if (!PairedDigests::Available()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(11);
  PairedDigests both;
  for (const size_t length : kLengths) {
    const std::string bytes = RandomBytes(random, length);
    for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}, length + 1}) {
      for (size_t at = 0; at < length; at += piece) {
        both.Update(bytes.data() + at, std::min(piece, length - at));
      }
      Md5Digest md5{};
      signing::Sha256Digest sha256{};
      both.Finish(md5, sha256);
      EXPECT_EQ(md5, SystemMd5(bytes)) << length << " bytes in pieces of " << piece;
      EXPECT_EQ(sha256, signing::Sha256Of(bytes)) << length << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace orvalis::filelist
