#include "bz2/parallel_bz2.h"

#include <algorithm>

namespace orvalis::bz2 {
namespace {

// A block is never longer than this: a block of level 9 holds at most 900,000 symbols of at
// most 20 bits and its tables. A candidate that grows past it without an end is no block.
constexpr uint64_t kLongestBlockBits = uint64_t{4} << 23;  // 4 MiB
// Decoded output kept per candidate; a longer one is decoded again when its turn comes.
constexpr size_t kKeptOutput = size_t{1} << 20;

uint64_t ByteAfter(uint64_t bit) { return (bit + 7) / 8; }

}  // namespace

ParallelBz2Decoder::ParallelBz2Decoder(int workers, std::function<void()> workerStart)
    : workers_(std::max(workers, 1)), workerStart_(std::move(workerStart)) {}

ParallelBz2Decoder::~ParallelBz2Decoder() { Reset(); }

void ParallelBz2Decoder::Reset() {
  Abandon(UINT64_MAX);
  bytes_ = ReplyBytes();
  scanner_ = MarkScanner();
  marks_.clear();
  undispatched_.clear();
  levelGuess_ = 9;
  state_ = State::kStreamStart;
  streamStart_ = 0;
  position_ = 0;
  replay_.reset();
  failedAlone_ = false;
  pending_.clear();
  taken_ = 0;
  streamOutput_ = 0;
  hasBoundary_ = false;
}

void ParallelBz2Decoder::ResumeAt(const BlockBoundary& boundary) {
  Reset();
  state_ = State::kBlocks;
  position_ = boundary.bit % 8;
  level_ = boundary.level;
  levelGuess_ = boundary.level;
  combined_ = boundary.combined;
  streamOutput_ = boundary.output;
  boundary_ = {position_, level_, combined_, streamOutput_};
  hasBoundary_ = true;
}

bool ParallelBz2Decoder::LastBoundary(BlockBoundary* boundary) const {
  if (hasBoundary_) *boundary = boundary_;
  return hasBoundary_;
}

DecodeResult ParallelBz2Decoder::Feed(const char* data, size_t size, Bz2Sink& sink) {
  if (state_ == State::kFailed) return DecodeResult::kFailed;
  if (state_ == State::kStopped) return DecodeResult::kStopped;
  if (bytes_.End() == 0) {
    taken_ = 0;
    if (state_ == State::kStreamStart) hasBoundary_ = false;
  }
  bytes_.Append(data, size);
  found_.clear();
  scanner_.Scan(data, size, found_);
  for (const Mark& mark : found_) AddMark(mark);
  Dispatch();
  return Advance(sink, false);
}

DecodeResult ParallelBz2Decoder::HandOn(Bz2Sink& sink) {
  // A failure is reported once, by the call that met it.
  if (state_ == State::kFailed || state_ == State::kStopped) return DecodeResult::kStopped;
  return Advance(sink, false);
}

DecodeResult ParallelBz2Decoder::Finish(Bz2Sink& sink) {
  // Ready for the next reply however this one ends, an exception from the sink included.
  struct ResetAtEnd {
    ParallelBz2Decoder& decoder;
    ~ResetAtEnd() {
      const uint64_t taken = decoder.taken_;
      const bool hasBoundary = decoder.hasBoundary_;
      decoder.Reset();
      decoder.taken_ = taken;
      // Still readable: where a broken reply may be continued.
      decoder.hasBoundary_ = hasBoundary;
    }
  } resetAtEnd{*this};
  if (state_ == State::kFailed || state_ == State::kStopped) return DecodeResult::kStopped;
  return Advance(sink, true);
}

void ParallelBz2Decoder::AddMark(const Mark& mark) {
  if (mark.bit % 8 == 0 && mark.bit >= 32 &&
      mark.bit / 8 - 4 >= bytes_.End() - bytes_.HeldBytes()) {
    const int level = HeaderLevel(bytes_.ReadBits(mark.bit - 32, 32));
    if (level != 0) levelGuess_ = level;
  }
  if (!marks_.empty() && !marks_.back().end && state_ != State::kReplay) {
    undispatched_.emplace_back(marks_.back().bit, mark.bit);
  }
  marks_.push_back(mark);
}

void ParallelBz2Decoder::Dispatch() {
  if (!pool_) pool_ = std::make_unique<BlockDecodePool>(workers_, workerStart_);
  while (!undispatched_.empty() && tasks_.size() < InFlight()) {
    const auto [from, to] = undispatched_.front();
    undispatched_.pop_front();
    if (from < position_ || state_ == State::kReplay || tasks_.count(from) != 0) continue;
    std::shared_ptr<BlockTask> task = Rebuild(from, to, levelGuess_);
    tasks_.emplace(from, task);
    pool_->Submit(std::move(task));
  }
}

std::shared_ptr<BlockTask> ParallelBz2Decoder::Rebuild(uint64_t from, uint64_t to, int level) {
  auto task = std::make_shared<BlockTask>();
  task->keepLimit = kKeptOutput;
  task->level = level;
  task->output = SpareBuffer(spareOutputs_);
  // Shorter than a magic and a CRC: no block. Left empty, it decodes to nothing.
  if (to - from < kMagicBits + 32) return task;
  BitString stream(SpareBuffer(spareInputs_));
  stream.Append(HeaderBits(level), kHeaderBits);
  bytes_.CopyBits(from, to, stream);
  stream.Append(kEndMagic, kMagicBits);
  stream.Append(bytes_.ReadBits(from + kMagicBits, 32), 32);
  task->input = stream.Release();
  return task;
}

std::string ParallelBz2Decoder::SpareBuffer(std::vector<std::string>& spare) {
  if (spare.empty()) return {};
  std::string buffer = std::move(spare.back());
  spare.pop_back();
  buffer.clear();
  return buffer;
}

size_t ParallelBz2Decoder::InFlight() const {
  // Three candidates a worker: the workers go on while the caller's thread hands a block's
  // output on (published objects end a block at every chunk, so blocks are short and many), and
  // memory stays flat however long the file.
  return static_cast<size_t>(workers_) * 3;
}

void ParallelBz2Decoder::Recycle(BlockTask& task) {
  // A task handed on gives its buffers to the next one dispatched, so that in the steady state
  // no buffer is allocated and none is touched for the first time; a few more are kept for the
  // candidates dispatched together after a stream's end, and no more (each holds up to a
  // block's output).
  const size_t kept = static_cast<size_t>(workers_) + 2;
  const auto keep = [kept](std::string& buffer, std::vector<std::string>& spare) {
    if (buffer.capacity() > 0 && spare.size() < kept) spare.push_back(std::move(buffer));
  };
  keep(task.input, spareInputs_);
  keep(task.output, spareOutputs_);
}

std::shared_ptr<BlockTask> ParallelBz2Decoder::TaskAt(uint64_t from, uint64_t to) {
  auto found = tasks_.find(from);
  if (found == tasks_.end()) {
    // Not dispatched yet: its turn has come before a worker was free for it.
    std::shared_ptr<BlockTask> task = Rebuild(from, to, level_);
    found = tasks_.emplace(from, task).first;
    pool_->Submit(std::move(task));
  }
  return found->second;
}

void ParallelBz2Decoder::Abandon(uint64_t bit) {
  while (!tasks_.empty() && tasks_.begin()->first < bit) {
    pool_->Wait(tasks_.begin()->second);
    Recycle(*tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
  }
}

void ParallelBz2Decoder::MoveTo(uint64_t bit) {
  Abandon(bit);
  position_ = bit;
  while (!marks_.empty() && marks_.front().bit < bit) marks_.pop_front();
  bytes_.DropBefore(bit / 8);
}

void ParallelBz2Decoder::StartReplay(std::unique_ptr<Bz2Replay> replay) {
  Abandon(UINT64_MAX);
  undispatched_.clear();
  replay_ = std::move(replay);
  state_ = State::kReplay;
}

DecodeResult ParallelBz2Decoder::Advance(Bz2Sink& sink, bool final) {
  DecodeResult result = DecodeResult::kTaken;
  while (true) {
    bool goOn = false;
    switch (state_) {
      case State::kStreamStart:
        goOn = AtStreamStart(final);
        break;
      case State::kBlocks:
        goOn = AtBlock(sink, final, &result);
        break;
      case State::kReplay:
        goOn = InReplay(sink, &result);
        break;
      case State::kAfterLast:
        // Bytes after the last stream: the sequential decoder, already ended, refuses them.
        if (bytes_.End() > streamStart_) Fail(BZ_PARAM_ERROR, streamStart_, &result);
        return result;
      case State::kFailed:
        return DecodeResult::kFailed;
      case State::kStopped:
        return DecodeResult::kStopped;
    }
    if (!goOn) return result;
    Dispatch();
  }
}

bool ParallelBz2Decoder::AtStreamStart(bool final) {
  const uint64_t x = streamStart_;
  const uint64_t firstBlock = (x + 4) * 8;
  MoveTo(x * 8);
  if (bytes_.End() <= x) return false;  // nothing of this stream yet
  const bool known = bytes_.End() >= x + 4 && scanner_.ScannedTo() > firstBlock;
  if (!known && !final) return false;
  if (known) {
    const int level = HeaderLevel(bytes_.ReadBits(x * 8, 32));
    MoveTo(firstBlock);
    if (level != 0 && !marks_.empty() && marks_.front().bit == firstBlock) {
      level_ = level;
      combined_ = 0;
      state_ = State::kBlocks;
      streamOutput_ = 0;
      boundary_ = {position_, level_, combined_, streamOutput_};
      hasBoundary_ = true;
      return true;
    }
  }
  // Not the header and first magic of a stream: the sequential decoder says what it is.
  StartReplay(std::make_unique<Bz2Replay>(x));
  return true;
}

bool ParallelBz2Decoder::AtBlock(Bz2Sink& sink, bool final, DecodeResult* result) {
  if (marks_.empty() || marks_.front().bit != position_) {
    // No magic where a block must start (a resumed reply that holds other bytes): the
    // sequential decoder says what is there, once enough has arrived to be sure.
    if (!final && scanner_.ScannedTo() <= position_ + kMagicBits) return false;
    return ReplayFromHere();
  }
  const Mark mark = marks_.front();
  if (mark.end) {
    if (bytes_.End() * 8 < position_ + kEndMarkerBits) {
      if (!final) return false;
    } else if (bytes_.ReadBits(position_ + kMagicBits, 32) == combined_) {
      return EndStream(sink, ByteAfter(position_ + kEndMarkerBits), result);
    }
    return ReplayFromHere();
  }
  const bool tooLong = bytes_.End() * 8 - position_ > kLongestBlockBits;
  if (marks_.size() < 2) {
    if (!final && !tooLong) return false;
    return ReplayFromHere();
  }
  std::shared_ptr<BlockTask> task;
  if (!failedAlone_) {
    task = TaskAt(position_, marks_[1].bit);
    if (!pool_->Done(task)) {
      // Wait only when the reply is over or other candidates wait for a worker.
      if (!final && undispatched_.empty()) return false;
      pool_->Wait(task);
    }
    tasks_.erase(position_);
    if (task->level != level_) {
      Recycle(*task);
      task = Rebuild(position_, marks_[1].bit, level_);
      DecodeBlock(*task);
    }
    failedAlone_ = !task->whole;
  }
  if (failedAlone_) {
    // Perhaps a magic inside the block's data cut it short: join it with the next candidate.
    if (marks_.size() < 3) {
      if (!final && !tooLong) return false;
      return ReplayFromHere();
    }
    failedAlone_ = false;
    if (task) Recycle(*task);
    task = Rebuild(position_, marks_[2].bit, level_);
    DecodeBlock(*task);
    if (!task->whole) return ReplayFromHere();
    marks_.erase(marks_.begin() + 1);
  }
  // The block's output is handed on whole, so that the next boundary vouches for all of it.
  const bool emitted = EmitBlock(sink, *task) && Flush(sink);
  Recycle(*task);
  if (!emitted) return Stop(result);
  combined_ =
      CombineCrc(combined_, static_cast<uint32_t>(bytes_.ReadBits(position_ + kMagicBits, 32)));
  MoveTo(marks_[1].bit);
  taken_ = position_ / 8;
  boundary_ = {position_, level_, combined_, streamOutput_};
  return true;
}

bool ParallelBz2Decoder::ReplayFromHere() {
  StartReplay(std::make_unique<Bz2Replay>(position_, level_, combined_));
  return true;
}

bool ParallelBz2Decoder::InReplay(Bz2Sink& sink, DecodeResult* result) {
  while (replay_->NextByte() < bytes_.End()) {
    const uint64_t from = replay_->NextByte();
    uint64_t pieceStart = 0;
    const std::string& piece = bytes_.PieceAt(from, &pieceStart);
    bool stopped = false;
    const int status = replay_->Feed(
        piece.data() + (from - pieceStart), piece.size() - (from - pieceStart),
        [&](const char* data, size_t size) { return Emit(sink, data, size); }, &stopped);
    if (stopped) return Stop(result);
    if (status == BZ_STREAM_END) return EndStream(sink, replay_->StreamEndByte(), result);
    if (status != BZ_OK) return Fail(status, from, result);
  }
  taken_ = replay_->NextByte();
  bytes_.DropBefore(taken_);
  while (!marks_.empty() && marks_.front().bit < taken_ * 8) marks_.pop_front();
  return false;
}

bool ParallelBz2Decoder::EndStream(Bz2Sink& sink, uint64_t nextByte, DecodeResult* result) {
  hasBoundary_ = false;
  if (!Flush(sink)) return Stop(result);
  // The sink sees where the next stream begins.
  streamStart_ = nextByte;
  taken_ = nextByte;
  const AfterStream answer = sink.StreamEnded();
  replay_.reset();
  if (answer == AfterStream::kStop) return Stop(result);
  state_ = answer == AfterStream::kLast ? State::kAfterLast : State::kStreamStart;
  MoveTo(nextByte * 8);
  // Candidates found while the sequential decoder ran go to the workers now.
  undispatched_.clear();
  for (size_t i = 0; i + 1 < marks_.size(); ++i) {
    if (!marks_[i].end) undispatched_.emplace_back(marks_[i].bit, marks_[i + 1].bit);
  }
  return true;
}

bool ParallelBz2Decoder::EmitBlock(Bz2Sink& sink, BlockTask& task) {
  if (task.kept) return Emit(sink, task.output.data(), task.output.size());
  // Too long to keep: decode it again, now that it is known to be whole.
  bool stopped = false;
  DecodeStream(
      task.input, [&](const char* data, size_t size) { return Emit(sink, data, size); }, &stopped);
  return !stopped;
}

bool ParallelBz2Decoder::Emit(Bz2Sink& sink, const char* data, size_t size) {
  streamOutput_ += size;
  if (!pending_.empty()) {
    const size_t take = std::min(size, kOutputPiece - pending_.size());
    pending_.append(data, take);
    data += take;
    size -= take;
    if (pending_.size() < kOutputPiece) return true;
    if (!sink.Write(pending_.data(), pending_.size())) return false;
    pending_.clear();
  }
  for (; size >= kOutputPiece; data += kOutputPiece, size -= kOutputPiece) {
    if (!sink.Write(data, kOutputPiece)) return false;
  }
  pending_.assign(data, size);
  return true;
}

bool ParallelBz2Decoder::Flush(Bz2Sink& sink) {
  if (pending_.empty()) return true;
  const bool written = sink.Write(pending_.data(), pending_.size());
  pending_.clear();
  return written;
}

bool ParallelBz2Decoder::Stop(DecodeResult* result) {
  state_ = State::kStopped;
  *result = DecodeResult::kStopped;
  return false;
}

bool ParallelBz2Decoder::Fail(int code, uint64_t byte, DecodeResult* result) {
  failure_ = Bz2Failure();
  failure_.code = code;
  failure_.taken = byte;
  if (byte < bytes_.End()) {
    uint64_t pieceStart = 0;
    failure_.piece = bytes_.PieceAt(byte, &pieceStart).substr(byte - pieceStart);
  }
  pending_.clear();
  hasBoundary_ = false;
  state_ = State::kFailed;
  *result = DecodeResult::kFailed;
  return false;
}

}  // namespace orvalis::bz2
