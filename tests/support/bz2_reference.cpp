/*
 * Decodes the same bytes with libbz2, with DecodeStream in one call and with Bz2Replay in pieces,
 * and puts the first disagreement into words. Each way gathers its output through Collect, so the
 * limit cuts them off alike. DifferenceFromLibbz2 takes libbz2's result as the reference and
 * passes each of the others to Difference, which also holds the cases where a mismatch is
 * accepted.
 */
#include "bz2_reference.h"

#include <bzlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "bz2/bz2_bits.h"
#include "bz2/bz2_replay.h"
#include "bz2/stream_decoder.h"

namespace orvalis::test {
namespace {

// Appends output up to `limit`; past it, stops the decoding.
bz2::OutputHandler Collect(Decoded& decoded, size_t limit) {
  // The handler refers to `decoded`, which must outlive it.
  return [&decoded, limit](const char* data, size_t size) {
    const size_t room = limit - decoded.output.size();
    decoded.output.append(data, std::min(size, room));
    // Output that exactly fills the limit counts as limited: with 8 of 10 bytes used, 2 more set
    // the flag, while 1 more does not.
    if (size < room) return true;
    decoded.limited = true;
    return false;
  };
}

}  // namespace

Decoded DecodeWithLibbz2(const uint8_t* data, size_t size, size_t limit) {
  // Zeroed fields make libbz2 use its default memory functions.
  bz_stream strm{};
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 won't start");
  strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  strm.avail_in = static_cast<unsigned>(size);
  std::vector<char> buffer(65536);
  Decoded decoded;
  const bz2::OutputHandler collect = Collect(decoded, limit);
  while (true) {
    strm.next_out = buffer.data();
    strm.avail_out = static_cast<unsigned>(buffer.size());
    decoded.status = BZ2_bzDecompress(&strm);
    const size_t produced = buffer.size() - strm.avail_out;
    // Output is taken before the status is looked at, since the last bytes can come together with
    // the end of the stream or an error.
    if (produced > 0 && !collect(buffer.data(), produced)) break;
    if (decoded.status != BZ_OK) break;
    // Input used up and nothing more produced: the bytes ended inside the stream. The status stays
    // BZ_OK, and without this check the loop would never finish.
    if (strm.avail_in == 0 && produced == 0) break;
  }
  BZ2_bzDecompressEnd(&strm);
  return decoded;
}

Decoded DecodeWithOurs(const uint8_t* data, size_t size, size_t limit) {
  Decoded decoded;
  decoded.status = bz2::DecodeStream(std::string(reinterpret_cast<const char*>(data), size),
                                     Collect(decoded, limit));
  return decoded;
}

Decoded DecodeInPieces(const uint8_t* data, size_t size, size_t piece, size_t limit) {
  Decoded decoded;
  const bz2::OutputHandler collect = Collect(decoded, limit);
  bz2::Bz2Replay replay(0);
  decoded.status = BZ_OK;
  // The end of the stream stops the loop as an error does, so later pieces are not fed. `piece`
  // must not be 0, or `at` would stand still.
  for (size_t at = 0; at < size && decoded.status == BZ_OK && !decoded.limited; at += piece) {
    bool stopped = false;
    decoded.status = replay.Feed(reinterpret_cast<const char*>(data) + at,
                                 std::min(piece, size - at), collect, &stopped);
  }
  return decoded;
}

bool HasRandomisedBlock(const std::string& input) {
  bz2::MarkScanner scanner;
  std::vector<bz2::Mark> marks;
  scanner.Scan(input.data(), input.size(), marks);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  for (const bz2::Mark& mark : marks) {
    // A block's magic is followed by its 32-bit checksum and then the randomised bit. For a first
    // block right after the 4-byte header, that is bit 32 + 48 + 32 = 112.
    const uint64_t flag = mark.bit + bz2::kMagicBits + 32;
    // End marks have no such bit, and the bound keeps a block cut off at the end of the input from
    // being read past it.
    if (!mark.end && flag < input.size() * 8 && bz2::ReadBits(bytes, flag, 1) == 1) return true;
  }
  return false;
}

std::string Difference(const std::string& input, const Decoded& reference, const Decoded& ours) {
  const std::string& a = reference.output;
  const std::string& b = ours.output;
  const size_t common = std::min(a.size(), b.size());
  // The shared part is compared first, so differing bytes are reported even when a limit or an
  // error would excuse the rest.
  if (a.compare(0, common, b, 0, common) != 0) {
    const auto at = static_cast<size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first -
        a.begin());
    return "the output differs at byte " + std::to_string(at);
  }
  if (reference.limited || ours.limited) return "";
  // The one block we refuse on purpose, whether libbz2 has reached the stream's end after it
  // or waits for more.
  const bool takenByLibbz2 = reference.status == BZ_STREAM_END || reference.status == BZ_OK;
  if (takenByLibbz2 && ours.status == BZ_DATA_ERROR && HasRandomisedBlock(input)) return "";
  if (reference.status != ours.status) {
    return "libbz2 says " + std::to_string(reference.status) + ", ours " +
           std::to_string(ours.status);
  }
  // After an error the lengths may differ, because one decoder can hand out more than the other
  // before it notices the damage.
  const bool errored = reference.status != BZ_OK && reference.status != BZ_STREAM_END;
  if (!errored && a.size() != b.size()) {
    return "libbz2 made " + std::to_string(a.size()) + " bytes, ours " + std::to_string(b.size());
  }
  return "";
}

std::string DifferenceFromLibbz2(const uint8_t* data, size_t size, size_t limit) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Decoded reference = DecodeWithLibbz2(data, size, limit);
  std::string difference = Difference(input, reference, DecodeWithOurs(data, size, limit));
  if (!difference.empty()) return "all at once: " + difference;
  // Pieces of a few sizes, from a byte at a time up: the sequential decoder keeps a block
  // begun from one piece to the next.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    // Byte by byte is kept to inputs of at most 4096 bytes, as it takes one Feed call per byte.
    if (piece == 1 && size > 4096) continue;
    difference = Difference(input, reference, DecodeInPieces(data, size, piece, limit));
    if (!difference.empty()) return "in pieces of " + std::to_string(piece) + ": " + difference;
  }
  return "";
}

}  // namespace orvalis::test
