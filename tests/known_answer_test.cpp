// The digests every file is judged by, against the answers their standards publish (RFC 1321
// for MD5, FIPS 180-2 for SHA-1 and SHA-256), on each system's own cryptography; and the times a
// signed list writes, against dates worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/md5.h"
#include "platform/sha1.h"
#include "signing/list_signature.h"
#include "signing/sha256.h"

namespace orvalis {
namespace {

using signing::HexText;

const std::string kMillionA(1'000'000, 'a');
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// Fed in pieces of `piece` bytes, so that a digest that loses state between pieces shows.
template <typename Digest>
std::string PieceByPiece(Digest& digest, const std::string& message, size_t piece) {
  for (size_t at = 0; at < message.size(); at += piece) {
    digest.Update(message.data() + at, std::min(piece, message.size() - at));
  }
  return HexText(digest.Finish());
}

TEST(KnownAnswers, Md5MatchesRfc1321) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {kMillionA, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  platform::Md5 md5;
  for (const auto& c : cases) {
    md5.Update(c.message.data(), c.message.size());
    EXPECT_EQ(HexText(md5.Finish()), c.digest) << c.message.substr(0, 20);
    // Finish leaves it ready for the next digest; pieces give the same answer.
    EXPECT_EQ(PieceByPiece(md5, c.message, 7), c.digest) << c.message.substr(0, 20);
  }
  md5.Update("abc", 3);
  md5.Restart();
  md5.Update("a", 1);
  EXPECT_EQ(HexText(md5.Finish()), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(KnownAnswers, Sha1AndSha256MatchFips180) {
  const struct {
    std::string message;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  signing::Sha256 sha256;
  for (const auto& c : cases) {
    EXPECT_EQ(HexText(platform::Sha1(c.message.data(), c.message.size())), c.sha1)
        << c.message.substr(0, 20);
    EXPECT_EQ(HexText(signing::Sha256Of(c.message)), c.sha256) << c.message.substr(0, 20);
    EXPECT_EQ(PieceByPiece(sha256, c.message, 13), c.sha256) << c.message.substr(0, 20);
  }
}

TEST(KnownAnswers, SignedTimesAreCivilUtcDates) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00 UTC"},          {86399, "1970-01-01 23:59 UTC"},
      {-1, "1969-12-31 23:59 UTC"},         {951782400, "2000-02-29 00:00 UTC"},
      {1798761599, "2026-12-31 23:59 UTC"}, {4102444800, "2100-01-01 00:00 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(signing::UtcText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace orvalis
