#pragma once
// A file's digests taken on a thread of their own, over the pieces handed to it in order, while
// the writer goes on reading and writing the next ones.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filelist/md5.h"
#include "signing/sha256.h"

namespace orvalis::update {

class DigestThread {
 public:
  // Takes the pieces into `md5`, and into `sha256` when it is given; both outlive the thread.
  DigestThread(filelist::Md5& md5, signing::Sha256* sha256);
  // Waits for the pieces handed over.
  ~DigestThread();
  DigestThread(const DigestThread&) = delete;
  DigestThread& operator=(const DigestThread&) = delete;

  // A buffer to fill: one that the thread is done with, or a new one.
  std::string TakeBuffer();
  // Hands `piece` over, after those before it; waits while a few are still waiting.
  void Digest(std::string piece);
  // Waits until every piece handed over is in the digests.
  void Drain();

 private:
  void Run();

  filelist::Md5& md5_;
  signing::Sha256* sha256_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvalis::update
