#pragma once
// An MD5 digest taken piece by piece, through the system's own cryptography (OpenSSL on Linux,
// CNG on Windows).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvalis::platform {

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  // Ready for the first piece. A digest that cannot start is a fatal internal error.
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  // Starts a new digest, forgetting what was taken so far.
  void Restart();
  void Update(const void* data, size_t size);
  // The digest of everything taken since the start; then ready for a new one.
  Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvalis::platform
