/*
 * Hashes pieces on a worker thread: Digest queues them, Run hashes them in order, and TakeBuffer
 * hands their storage back for refilling. One mutex guards the queue, spare buffers and flags; the
 * digests may be read only after Drain or destruction.
 */
#include "update/digest_thread.h"

namespace orvalis::update {
namespace {

// Pieces waiting, and buffers kept for reuse: each holds a chunk of at most 700,000 bytes.
constexpr size_t kMostWaiting = 4;
constexpr size_t kMostSpare = 4;

}  // namespace

DigestThread::DigestThread(filelist::Md5& md5, signing::Sha256* sha256)
    : md5_(md5), sha256_(sha256), thread_([this] { Run(); }) {}

DigestThread::~DigestThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::string DigestThread::TakeBuffer() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void DigestThread::Digest(std::string piece) {
  std::unique_lock lock(mutex_);
  // With one piece being hashed and four waiting, a sixth blocks here until Run takes the next.
  changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(piece));
  changed_.notify_all();
}

void DigestThread::Drain() {
  std::unique_lock lock(mutex_);
  // The queue is already empty while the last piece is being hashed, so busy_ must be clear too.
  changed_.wait(lock, [&] { return waiting_.empty() && !busy_; });
}

void DigestThread::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    // An empty queue here means stopping_ is set; pieces queued before destruction are still
    // hashed first.
    if (waiting_.empty()) return;
    std::string piece = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    changed_.notify_all();
    lock.unlock();
    md5_.Update(piece.data(), piece.size());
    if (sha256_ != nullptr) sha256_->Update(piece.data(), piece.size());
    lock.lock();
    busy_ = false;
    if (spare_.size() < kMostSpare) spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace orvalis::update
