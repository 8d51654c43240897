#pragma once
// The MD5 digest that every list entry carries, taken piece by piece.

#include <cstddef>
#include <memory>

#include "filelist/file_record.h"

struct evp_md_ctx_st;

namespace orvalis::filelist {

class Md5 {
 public:
  // Ready for the first piece. A digest that cannot start is a fatal internal error.
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // Starts a new digest, forgetting what was taken so far.
  void Restart();
  void Update(const void* data, size_t size);
  // The digest of everything taken since the start; then ready for a new one.
  Md5Digest Finish();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

}  // namespace orvalis::filelist
