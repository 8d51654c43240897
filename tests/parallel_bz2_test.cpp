// The parallel decoder against one plain libbz2 decoder fed the same reply in the same pieces:
// the same streams, the same output, the same outcome, for good data and bad.

#include "bz2/parallel_bz2.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "bz2/bz2_bits.h"
#include "bz2/compress.h"
#include "test_data.h"

namespace orvalis::bz2 {
namespace {

std::string Compress(const std::string& data, int level) {
  return Bz2Compress(data.data(), data.size(), level, 0, 0);
}

// What a decoder made of a reply.
struct Outcome {
  std::vector<std::string> streams;  // the output of each stream that ended
  std::string unfinished;            // output of the stream that did not end
  int code = BZ_OK;
  std::string piece;  // the piece of the reply in which the failure was met
  uint64_t taken = 0;
};

using Pieces = std::vector<std::string>;

// The sequential writer as it has always been: one libbz2 decoder per stream, fed each piece
// as it arrives; after the last expected stream any byte is refused.
Outcome Sequential(const Pieces& pieces, size_t expectedStreams) {
  Outcome outcome;
  bz_stream strm{};
  BZ2_bzDecompressInit(&strm, 0, 0);
  bool ended = false;
  uint64_t offset = 0;
  for (const std::string& piece : pieces) {
    strm.next_in = const_cast<char*>(piece.data());
    strm.avail_in = static_cast<unsigned>(piece.size());
    while (strm.avail_in > 0) {
      const unsigned before = strm.avail_in;
      if (ended) {
        outcome.code = BZ_PARAM_ERROR;
      } else {
        char buffer[kOutputPiece];
        strm.next_out = buffer;
        strm.avail_out = sizeof buffer;
        const int status = BZ2_bzDecompress(&strm);
        if (status == BZ_OK || status == BZ_STREAM_END) {
          outcome.unfinished.append(buffer, sizeof buffer - strm.avail_out);
        }
        if (status == BZ_STREAM_END) {
          outcome.streams.push_back(std::move(outcome.unfinished));
          outcome.unfinished.clear();
          BZ2_bzDecompressEnd(&strm);
          ended = outcome.streams.size() == expectedStreams;
          if (!ended) BZ2_bzDecompressInit(&strm, 0, 0);
          continue;
        }
        if (status != BZ_OK) outcome.code = status;
      }
      if (outcome.code != BZ_OK) {
        outcome.piece = piece.substr(piece.size() - before);
        outcome.taken = offset + piece.size() - before;
        if (!ended) BZ2_bzDecompressEnd(&strm);
        return outcome;
      }
    }
    offset += piece.size();
  }
  if (!ended) BZ2_bzDecompressEnd(&strm);
  return outcome;
}

class RecordingFiles : public Bz2Sink {
 public:
  RecordingFiles(Outcome& outcome, size_t expectedStreams)
      : outcome_(outcome), expected_(expectedStreams) {}
  bool Write(const char* data, size_t size) override {
    EXPECT_LE(size, kOutputPiece);
    outcome_.unfinished.append(data, size);
    return true;
  }
  AfterStream StreamEnded() override {
    outcome_.streams.push_back(std::move(outcome_.unfinished));
    outcome_.unfinished.clear();
    return outcome_.streams.size() == expected_ ? AfterStream::kLast : AfterStream::kNext;
  }

 private:
  Outcome& outcome_;
  size_t expected_;
};

Outcome Parallel(const Pieces& pieces, size_t expectedStreams, int workers) {
  Outcome outcome;
  RecordingFiles files(outcome, expectedStreams);
  ParallelBz2Decoder decoder(workers);
  DecodeResult result = DecodeResult::kTaken;
  for (const std::string& piece : pieces) {
    result = decoder.Feed(piece.data(), piece.size(), files);
    if (result != DecodeResult::kTaken) break;
  }
  if (result == DecodeResult::kTaken) result = decoder.Finish(files);
  if (result == DecodeResult::kFailed || decoder.Failure().code != BZ_OK) {
    outcome.code = decoder.Failure().code;
    outcome.piece = decoder.Failure().piece;
    outcome.taken = decoder.Failure().taken;
  }
  return outcome;
}

using Split = std::function<Pieces(const std::string&)>;

Pieces Whole(const std::string& reply) { return {reply}; }

Split EveryBytes(size_t n) {
  return [n](const std::string& reply) {
    Pieces pieces;
    for (size_t at = 0; at < reply.size(); at += n) pieces.push_back(reply.substr(at, n));
    return pieces;
  };
}

Split AtRandom(unsigned seed) {
  return [seed](const std::string& reply) {
    std::mt19937 random(seed);
    Pieces pieces;
    for (size_t at = 0; at < reply.size();) {
      const size_t n = 1 + random() % 40000;
      pieces.push_back(reply.substr(at, n));
      at += n;
    }
    return pieces;
  };
}

bool BySize(const std::string& a, const std::string& b) { return a.size() < b.size(); }

// Both decoders on `reply`: the same streams, the same outcome, met in the same piece.
void ExpectSame(const std::string& name, const std::string& reply, size_t expectedStreams,
                const Split& split = Whole) {
  const Pieces pieces = split(reply);
  const Outcome sequential = Sequential(pieces, expectedStreams);
  for (int workers : {1, 2, 3}) {
    const Outcome parallel = Parallel(pieces, expectedStreams, workers);
    const std::string what = name + ", " + std::to_string(workers) + " workers";
    ASSERT_EQ(parallel.streams.size(), sequential.streams.size()) << what;
    for (size_t i = 0; i < sequential.streams.size(); ++i) {
      ASSERT_TRUE(parallel.streams[i] == sequential.streams[i]) << what << ", stream " << i;
    }
    EXPECT_EQ(parallel.code, sequential.code) << what;
    if (sequential.code == BZ_DATA_ERROR_MAGIC || sequential.code == BZ_PARAM_ERROR) {
      // Text in place of a stream, or bytes after the last: quoted from their first byte.
      EXPECT_TRUE(parallel.piece == sequential.piece) << what;
      EXPECT_EQ(parallel.taken, sequential.taken) << what;
    } else {
      // Damaged data: both meet it in the same piece (each quotes it from where its last call
      // began, so the shorter quote ends the longer).
      const std::string& shorter = std::min(parallel.piece, sequential.piece, BySize);
      const std::string& longer = std::max(parallel.piece, sequential.piece, BySize);
      EXPECT_TRUE(longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0)
          << what;
    }
    // A stream that did not end: its output agrees as far as both go. The parallel decoder may
    // be behind, never ahead by more than the output of the one libbz2 call that met the
    // failure, which the sequential writer drops unwritten.
    const std::string& a = parallel.unfinished;
    const std::string& b = sequential.unfinished;
    EXPECT_LE(a.size(), b.size() + kOutputPiece) << what;
    EXPECT_TRUE(a.compare(0, std::min(a.size(), b.size()), b, 0, std::min(a.size(), b.size())) == 0)
        << what;
  }
}

// The bits where each block of `stream` starts, and where its end marker is.
std::vector<bz2::Mark> MarksOf(const std::string& stream) {
  bz2::MarkScanner scanner;
  std::vector<bz2::Mark> marks;
  scanner.Scan(stream.data(), stream.size(), marks);
  return marks;
}

std::string FlipBit(std::string data, uint64_t bit) {
  data[bit / 8] = static_cast<char>(data[bit / 8] ^ (0x80 >> (bit % 8)));
  return data;
}

// Bytes whose block, at every level, carries `magic` by chance: the block's table of the byte
// values it uses is a 256-bit map, here the magic's bits on values 0 to 47.
std::string HoldingMagic(uint64_t magic, size_t size) {
  std::vector<char> values;
  for (unsigned v = 0; v < 48; ++v) {
    if ((magic >> (47 - v)) & 1) values.push_back(static_cast<char>(v));
  }
  for (unsigned range = 3; range < 16; ++range) values.push_back(static_cast<char>(range * 16));
  std::mt19937 random(5);
  std::string data;
  for (char v : values) data += v;
  while (data.size() < size) data += values[random() % values.size()];
  return data;
}

TEST(ParallelBz2Test, RandomDataOfManySizesAndEveryLevel) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{1000}, size_t{120'000}, size_t{1'500'000}}) {
    ExpectSame("noise " + std::to_string(size), Compress(test::MakeNoise(size, 1), 9), 1);
    ExpectSame("text " + std::to_string(size), Compress(test::MakeContent(size, 2), 9), 1);
  }
  for (int level = 1; level <= 9; ++level) {
    const std::string data = test::MakeNoise(350'000, static_cast<unsigned>(level));
    ExpectSame("level " + std::to_string(level), Compress(data, level), 1, AtRandom(level));
  }
}

TEST(ParallelBz2Test, StreamsBackToBackInPiecesOfAnySize) {
  std::string reply;
  for (unsigned i = 0; i < 12; ++i) {
    reply += Compress(test::MakeNoise(i * i * 3000, i), 1 + static_cast<int>(i % 9));
  }
  ExpectSame("whole", reply, 12);
  ExpectSame("random pieces", reply, 12, AtRandom(3));
  ExpectSame("16 KiB pieces", reply, 12, EveryBytes(16384));
  ExpectSame("1-byte pieces", Compress(test::MakeNoise(150'000, 4), 1) + Compress("x", 9), 2,
             EveryBytes(1));
}

TEST(ParallelBz2Test, MagicsInsideABlockAreNotBoundaries) {
  for (const uint64_t magic : {bz2::kBlockMagic, bz2::kEndMagic}) {
    const std::string data = HoldingMagic(magic, 250'000);
    for (int level : {1, 9}) {
      const std::string stream = Compress(data, level);
      // The stream really holds the magic inside its blocks.
      size_t inside = 0;
      for (const bz2::Mark& mark : MarksOf(stream)) inside += mark.end == (magic == bz2::kEndMagic);
      ASSERT_GE(inside, 1u);
      ExpectSame("magic inside, level " + std::to_string(level), stream + Compress("after", 9), 2,
                 AtRandom(level));
      ExpectSame("magic inside, cut short", stream.substr(0, stream.size() - 20), 1);
    }
  }
}

TEST(ParallelBz2Test, ABlockOfRepeatedBytesIsHandedOnInBoundedPieces) {
  // Thirty megabytes on purpose: the block expands about 45-fold.
  const std::string zeros(30'000'000, '\0');  // NOLINT(bugprone-string-constructor)
  ExpectSame("30 MB of zeros", Compress(zeros, 9) + Compress("end", 9), 2, EveryBytes(16384));
}

TEST(ParallelBz2Test, DamageIsMetWhereTheSequentialDecoderMeetsIt) {
  const std::string stream = Compress(test::MakeNoise(500'000, 6), 1);
  const std::string next = Compress("next", 9);
  const std::vector<bz2::Mark> marks = MarksOf(stream);
  ASSERT_EQ(marks.size(), 7u);  // six blocks and the end marker
  // Cut at every block boundary and around it, inside the header and in the end marker.
  for (const bz2::Mark& mark : marks) {
    for (uint64_t cut : {mark.bit / 8, mark.bit / 8 + 1, mark.bit / 8 + 9}) {
      ExpectSame("cut at " + std::to_string(cut), stream.substr(0, cut), 1, AtRandom(9));
    }
  }
  for (size_t cut : {1, 2, 3, 4, 5}) ExpectSame("cut in header", stream.substr(0, cut), 1);
  for (size_t less = 1; less <= 10; ++less) {
    ExpectSame("end cut", stream.substr(0, stream.size() - less) + next, 2);
  }
  // A flipped bit in each block, in its magic, its CRC and its data (the last block is too
  // short for the farthest).
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    for (uint64_t into : {uint64_t{3}, uint64_t{60}, uint64_t{900}, uint64_t{20'000}}) {
      if (marks[i].bit + into >= marks[i + 1].bit) continue;
      ExpectSame("flip in block " + std::to_string(i) + " at " + std::to_string(into),
                 FlipBit(stream, marks[i].bit + into) + next, 2,
                 AtRandom(static_cast<unsigned>(i)));
    }
  }
  // The stream's combined CRC, then its end magic.
  ExpectSame("wrong stream CRC", FlipBit(stream, marks.back().bit + 70) + next, 2);
  ExpectSame("damaged end magic", FlipBit(stream, marks.back().bit + 10) + next, 2);
  // Bytes after the last stream, and text where a stream should start.
  ExpectSame("trailing bytes", stream + "junk", 1);
  ExpectSame("text in place of a stream", stream + "Missing b.bz2", 2);
  ExpectSame("text in place of the first", "Missing a.bz2", 1);
  ExpectSame("header of no stream", "BZh0" + stream.substr(4), 1);
  ExpectSame("empty stream", Compress("", 9) + stream, 2, EveryBytes(7));
}

// A reply of `stream` broken after `cut` bytes, then continued from the last boundary the
// decoder reached: the output kept up to that boundary and the continued reply's output, as the
// download writes them into one file. Empty `boundary->level` when there was no boundary.
std::string BrokenAndResumed(const std::string& stream, size_t cut, BlockBoundary* boundary) {
  Outcome first;
  RecordingFiles firstFiles(first, 1);
  ParallelBz2Decoder decoder(2);
  for (const std::string& piece : AtRandom(static_cast<unsigned>(cut))(stream.substr(0, cut))) {
    EXPECT_EQ(decoder.Feed(piece.data(), piece.size(), firstFiles), DecodeResult::kTaken);
  }
  EXPECT_EQ(decoder.Finish(firstFiles), DecodeResult::kTaken);
  *boundary = BlockBoundary();
  // The same decoder serves the next reply, as in a download.
  if (!decoder.LastBoundary(boundary)) return first.streams.empty() ? "" : first.streams[0];
  std::string output = first.unfinished;
  EXPECT_GE(output.size(), boundary->output) << "the boundary vouches for output not handed on";
  output.resize(boundary->output);
  Outcome rest;
  RecordingFiles restFiles(rest, 1);
  decoder.ResumeAt(*boundary);
  const std::string continued = stream.substr(boundary->bit / 8);
  for (const std::string& piece : AtRandom(static_cast<unsigned>(cut + 1))(continued)) {
    EXPECT_EQ(decoder.Feed(piece.data(), piece.size(), restFiles), DecodeResult::kTaken);
  }
  EXPECT_EQ(decoder.Finish(restFiles), DecodeResult::kTaken);
  EXPECT_EQ(rest.streams.size(), 1u) << "cut at " << cut;
  return rest.streams.empty() ? "" : output + rest.streams[0];
}

TEST(ParallelBz2Test, ABrokenReplyResumesAtItsLastBoundary) {
  const std::string noise = test::MakeNoise(500'000, 8);
  const std::string magicInside = HoldingMagic(bz2::kBlockMagic, 250'000);
  for (const std::string* data : {&noise, &magicInside}) {
    const std::string stream = Compress(*data, 1);
    const std::vector<bz2::Mark> marks = MarksOf(stream);
    std::vector<size_t> cuts = {2, 4, 7, stream.size() - 5, stream.size() - 1};
    for (const bz2::Mark& mark : marks) {
      for (uint64_t at : {mark.bit / 8, mark.bit / 8 + 1, mark.bit / 8 + 7, mark.bit / 8 + 4000}) {
        if (at < stream.size()) cuts.push_back(at);
      }
    }
    for (size_t cut : cuts) {
      BlockBoundary boundary;
      const std::string output = BrokenAndResumed(stream, cut, &boundary);
      if (boundary.level == 0) continue;  // nothing to resume from: a download starts over
      EXPECT_EQ(output, *data) << "cut at " << cut << ", resumed at bit " << boundary.bit;
      // Nothing before the last whole block that arrived is fetched again.
      EXPECT_LE(cut - boundary.bit / 8, 120'000u) << "cut at " << cut;
    }
  }
}

TEST(ParallelBz2Test, AResumedReplyOfOtherBytesFails) {
  const std::string stream = Compress(test::MakeNoise(300'000, 3), 1);
  const std::vector<bz2::Mark> marks = MarksOf(stream);
  ASSERT_GE(marks.size(), 3u);
  ParallelBz2Decoder decoder(2);
  Outcome outcome;
  RecordingFiles files(outcome, 1);
  // The boundary of the second block, continued with the bytes of the third.
  decoder.ResumeAt({marks[1].bit, 1, 0, 100'000});
  const std::string wrong = stream.substr(marks[2].bit / 8 + 1);
  DecodeResult result = decoder.Feed(wrong.data(), wrong.size(), files);
  if (result == DecodeResult::kTaken) result = decoder.Finish(files);
  EXPECT_EQ(result, DecodeResult::kFailed);
  EXPECT_EQ(decoder.Failure().code, BZ_DATA_ERROR);
  EXPECT_TRUE(outcome.streams.empty());
}

TEST(ParallelBz2Test, TheBlockCrcOfAnyLengthFromAnyStateIsTheBitwiseOne) {
  const std::string noise = test::MakeNoise(1000, 7);
  const auto* data = reinterpret_cast<const uint8_t*>(noise.data());
  const auto bitwise = [](const uint8_t* bytes, size_t size, uint32_t crc) {
    for (size_t i = 0; i < size; ++i) {
      crc ^= uint32_t{bytes[i]} << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  };
  std::mt19937 random(3);
  for (size_t size = 0; size <= 300; ++size) {
    const size_t offset = random() % 16;
    const uint32_t state = size % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
    ASSERT_EQ(BlockCrc(data + offset, size, state), bitwise(data + offset, size, state))
        << "size " << size << ", offset " << offset;
  }
}

TEST(ParallelBz2Test, ForcedCrcMatches) {
  std::mt19937 random(11);
  for (int i = 0; i < 50; ++i) {
    const std::string prefix = test::MakeNoise(i, static_cast<unsigned>(i));
    const uint32_t target = random();
    const uint32_t state =
        bz2::BlockCrc(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
    const std::string data = prefix + bz2::ForceCrc(state, target);
    EXPECT_EQ(~bz2::BlockCrc(reinterpret_cast<const uint8_t*>(data.data()), data.size()), target);
  }
}

TEST(ParallelBz2Test, EachWorkerRunsTheStartItIsGiven) {
  const std::string data = test::MakeNoise(300000, 3);
  const std::string reply = Compress(data, 1);
  std::mutex mutex;
  std::set<std::thread::id> started;
  {
    Outcome outcome;
    RecordingFiles files(outcome, 1);
    ParallelBz2Decoder decoder(3, [&] {
      std::lock_guard lock(mutex);
      started.insert(std::this_thread::get_id());
    });
    ASSERT_EQ(decoder.Feed(reply.data(), reply.size(), files), DecodeResult::kTaken);
    ASSERT_EQ(decoder.Finish(files), DecodeResult::kTaken);
    ASSERT_EQ(outcome.streams.size(), 1u);
    EXPECT_TRUE(outcome.streams[0] == data);
  }
  EXPECT_EQ(started.size(), 3u);
  EXPECT_EQ(started.count(std::this_thread::get_id()), 0u);
}

TEST(ParallelBz2Test, AMagicIsFoundAtEveryBitInPiecesOfAnySize) {
  for (const bool end : {false, true}) {
    for (unsigned shift = 0; shift < 8; ++shift) {
      BitString bits;
      bits.Append(0, 24 + shift);
      bits.Append(end ? kEndMagic : kBlockMagic, kMagicBits);
      bits.Append(0, 48);
      const std::string bytes = bits.Bytes();
      for (size_t piece = 1; piece <= 8; ++piece) {
        MarkScanner scanner;
        std::vector<Mark> marks;
        for (size_t at = 0; at < bytes.size(); at += piece) {
          scanner.Scan(bytes.data() + at, std::min(piece, bytes.size() - at), marks);
        }
        ASSERT_EQ(marks.size(), 1u) << "shift " << shift << ", end " << end << ", piece " << piece;
        EXPECT_EQ(marks[0].bit, 24 + shift);
        EXPECT_EQ(marks[0].end, end);
      }
    }
  }
}

TEST(ParallelBz2Test, BitsAreCopiedFromAnyBitToAnyBit) {
  const std::string noise = test::MakeNoise(64, 5);
  const auto* data = reinterpret_cast<const uint8_t*>(noise.data());
  const auto bitAt = [&](uint64_t bit) { return (data[bit / 8] >> (7 - bit % 8)) & 1u; };
  for (unsigned pending = 0; pending < 8; ++pending) {
    for (uint64_t from = 0; from < 8; ++from) {
      for (uint64_t bits : {0, 1, 7, 8, 9, 63, 64, 65, 71, 72, 73, 200, 400}) {
        BitString copy;
        copy.Append(0x5A, pending);
        copy.AppendFrom(data, from, bits);
        const std::string bytes = copy.Bytes();
        ASSERT_EQ(copy.Size(), pending + bits);
        const auto* got = reinterpret_cast<const uint8_t*>(bytes.data());
        for (uint64_t k = 0; k < bits; ++k) {
          ASSERT_EQ((got[(pending + k) / 8] >> (7 - (pending + k) % 8)) & 1u, bitAt(from + k))
              << "pending " << pending << ", from " << from << ", bits " << bits << ", bit " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvalis::bz2
