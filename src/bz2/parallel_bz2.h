#pragma once
// Unpacks the bzip2 streams of a reply on every processor. The compressed bytes are split into
// candidate blocks at every block magic as they arrive, the candidates are decoded on a pool of
// workers, and their output is handed on in order, on the caller's thread. A candidate is
// trusted only when it decodes to a whole block with a matching CRC; one that does not is
// joined with the next, and when that fails too the sequential decoder takes over from the
// block's start. So the output, the stream ends and the errors are those of one libbz2 decoder
// fed the same bytes, only a little later.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bz2/bz2_bits.h"
#include "bz2/bz2_block_pool.h"
#include "bz2/bz2_replay.h"
#include "bz2/reply_bytes.h"

namespace orvalis::bz2 {

enum class AfterStream {
  kNext,  // another stream follows
  kLast,  // no more streams: a byte after this one is an error
  kStop,  // the sink failed and has said why
};

// Where the decoded output goes, on the thread that feeds the decoder.
class Bz2Sink {
 public:
  virtual ~Bz2Sink() = default;
  // The next piece of the current stream's output, at most kOutputPiece bytes; false stops.
  virtual bool Write(const char* data, size_t size) = 0;
  virtual AfterStream StreamEnded() = 0;
};

enum class DecodeResult {
  kTaken,    // all is well so far
  kStopped,  // the sink stopped the decoding
  kFailed,   // see Failure()
};

struct Bz2Failure {
  int code = BZ_OK;    // libbz2's status
  std::string piece;   // the reply's bytes from where the sequential decoder meets it to the end
                       // of the piece they arrived in
  uint64_t taken = 0;  // reply bytes that the sequential decoder had taken before it
};

// A block boundary of the current stream (where a block or the end marker starts) whose
// output has all been handed to the sink: a reply that broke after it can be continued from
// there (ResumeAt).
struct BlockBoundary {
  uint64_t bit = 0;       // the reply bit where it starts
  int level = 0;          // the stream's level
  uint32_t combined = 0;  // the combined CRC of the stream's blocks before it
  uint64_t output = 0;    // the stream's output before it
};

class ParallelBz2Decoder {
 public:
  // `workerStart`, when given, runs first on each worker's thread.
  explicit ParallelBz2Decoder(int workers, std::function<void()> workerStart = nullptr);
  ~ParallelBz2Decoder();
  ParallelBz2Decoder(const ParallelBz2Decoder&) = delete;
  ParallelBz2Decoder& operator=(const ParallelBz2Decoder&) = delete;

  // The next piece of the reply. May wait for the workers when too much is in flight.
  DecodeResult Feed(const char* data, size_t size, Bz2Sink& sink);
  // Hands on what the workers have finished, without waiting. kStopped after a failure or a
  // stop that an earlier call returned.
  DecodeResult HandOn(Bz2Sink& sink);
  // The reply has ended: hands on everything that the received bytes hold, then gets ready for
  // the next reply. A reply that ends inside a stream is not a failure here. kStopped when a
  // failure or a stop was already returned by Feed.
  DecodeResult Finish(Bz2Sink& sink);
  // Forgets the reply and gets ready for the next.
  void Reset();
  // Gets ready for a reply that continues a stream at `boundary`, taken from an earlier reply of
  // the same stream: its first byte is the one that held boundary.bit, so the boundary lies at
  // bit boundary.bit % 8 of it. The output goes on counting from boundary.output.
  void ResumeAt(const BlockBoundary& boundary);

  // The last boundary of the current stream reached in this reply (or the one it resumed at),
  // in this reply's bits; false when there is none (before the first block, after the stream's
  // end, after a failure). Kept after Finish until the next reply begins.
  bool LastBoundary(BlockBoundary* boundary) const;

  const Bz2Failure& Failure() const { return failure_; }
  // Bytes of this reply received so far.
  uint64_t Received() const { return bytes_.End(); }
  // Reply bytes whose output has been handed on; and where the current stream began (in
  // StreamEnded, where the next one begins).
  uint64_t Taken() const { return taken_; }
  uint64_t StreamStart() const { return streamStart_; }

 private:
  enum class State { kStreamStart, kBlocks, kReplay, kAfterLast, kFailed, kStopped };

  // Hands on what the bytes received allow; with `final`, all that they hold. Waits for the
  // workers when the reply is over or more candidates wait for a worker than can be in flight.
  DecodeResult Advance(Bz2Sink& sink, bool final);
  // One step of each state: true to go on, false to return `*result`.
  bool AtStreamStart(bool final);
  bool AtBlock(Bz2Sink& sink, bool final, DecodeResult* result);
  bool InReplay(Bz2Sink& sink, DecodeResult* result);
  bool EndStream(Bz2Sink& sink, uint64_t nextByte, DecodeResult* result);
  // The sequential decoder takes over at the block boundary reached.
  bool ReplayFromHere();

  void AddMark(const Mark& mark);
  // How many candidates may be with the workers at once.
  size_t InFlight() const;
  void Dispatch();
  std::shared_ptr<BlockTask> Rebuild(uint64_t from, uint64_t to, int level);
  // Buffers of finished tasks are used again: block after block, the same few allocations. A
  // task's input and its output are kept apart, so that an output buffer has its full size.
  static std::string SpareBuffer(std::vector<std::string>& spare);
  void Recycle(BlockTask& task);
  std::shared_ptr<BlockTask> TaskAt(uint64_t from, uint64_t to);
  // Waits for and forgets the tasks of candidates that start before `bit`.
  void Abandon(uint64_t bit);
  void MoveTo(uint64_t bit);
  void StartReplay(std::unique_ptr<Bz2Replay> replay);
  bool EmitBlock(Bz2Sink& sink, BlockTask& task);
  bool Emit(Bz2Sink& sink, const char* data, size_t size);
  bool Flush(Bz2Sink& sink);
  bool Stop(DecodeResult* result);
  // The sequential decoder failed in the call that began at reply byte `byte`.
  bool Fail(int code, uint64_t byte, DecodeResult* result);

  int workers_;
  std::function<void()> workerStart_;
  std::unique_ptr<BlockDecodePool> pool_;
  ReplyBytes bytes_;
  MarkScanner scanner_;
  std::vector<Mark> found_;
  std::deque<Mark> marks_;  // from the position on
  std::deque<std::pair<uint64_t, uint64_t>> undispatched_;
  std::map<uint64_t, std::shared_ptr<BlockTask>> tasks_;  // by the candidate's first bit
  std::vector<std::string> spareInputs_;
  std::vector<std::string> spareOutputs_;
  int levelGuess_ = 9;

  State state_ = State::kStreamStart;
  uint64_t streamStart_ = 0;  // byte
  uint64_t position_ = 0;     // bit: the block boundary reached
  int level_ = 9;
  uint32_t combined_ = 0;
  std::unique_ptr<Bz2Replay> replay_;
  // The candidate at the position did not decode alone; a join is tried once the next is known.
  bool failedAlone_ = false;
  std::string pending_;        // output not yet handed on, less than a piece
  uint64_t streamOutput_ = 0;  // output of the current stream, handed on or pending
  bool hasBoundary_ = false;
  BlockBoundary boundary_;
  uint64_t taken_ = 0;
  Bz2Failure failure_;
};

}  // namespace orvalis::bz2
