#pragma once
// SHA-256, taken piece by piece: the digest a signed list gives for every file and for itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvalis::signing {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  // Ready for the first piece. A digest that cannot start is a fatal internal error.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Restart();
  void Update(const void* data, size_t size);
  // The digest of everything taken since the start; then ready for a new one.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest Sha256Of(std::string_view bytes);

// Lower-case hex text of bytes.
std::string HexText(const uint8_t* bytes, size_t size);
template <size_t N>
std::string HexText(const std::array<uint8_t, N>& bytes) {
  return HexText(bytes.data(), N);
}
// Decodes exactly 2 × N hex digits (either case); false otherwise, `out` then unspecified.
bool ParseHex(std::string_view text, uint8_t* out, size_t size);

}  // namespace orvalis::signing
