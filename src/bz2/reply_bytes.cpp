/*
 * Keeps a reply's bytes in the pieces they came in and finds bytes and bits by their offset from
 * the reply's start. Append moves end_ on and DropBefore moves start_ on, so an offset keeps its
 * meaning when old pieces go. Lookups walk the pieces from the front, adding sizes to start_.
 */
#include "bz2/reply_bytes.h"

#include <algorithm>
#include <stdexcept>

namespace orvalis::bz2 {

void ReplyBytes::Append(const char* data, size_t size) {
  if (size == 0) return;
  pieces_.emplace_back(data, size);
  end_ += size;
}

const std::string& ReplyBytes::PieceAt(uint64_t offset, uint64_t* start) const {
  uint64_t at = start_;
  for (const std::string& piece : pieces_) {
    if (offset < at + piece.size()) {
      *start = at;
      return piece;
    }
    at += piece.size();
  }
  throw std::logic_error("reply byte " + std::to_string(offset) + " is not held");
}

void ReplyBytes::CopyBits(uint64_t from, uint64_t to, BitString& out) const {
  uint64_t at = start_;
  for (const std::string& piece : pieces_) {
    const uint64_t pieceEnd = at + piece.size();
    // With pieces of 3 and 5 bytes from offset 0, bits [20, 30) are copied as 4 bits from bit 20
    // of the first and 6 from bit 0 of the second.
    const uint64_t first = std::max(from, at * 8);
    const uint64_t last = std::min(to, pieceEnd * 8);
    if (first < last) {
      out.AppendFrom(reinterpret_cast<const uint8_t*>(piece.data()), first - at * 8, last - first);
    }
    if (pieceEnd * 8 >= to) return;
    at = pieceEnd;
  }
  if (from < to) throw std::logic_error("reply bits are not held");
}

uint64_t ReplyBytes::ReadBits(uint64_t from, unsigned bits) const {
  BitString copy;
  CopyBits(from, from + bits, copy);
  const std::string bytes = copy.Bytes();
  return bz2::ReadBits(reinterpret_cast<const uint8_t*>(bytes.data()), 0, bits);
}

void ReplyBytes::DropBefore(uint64_t offset) {
  // Only whole pieces go: with one piece of 100 bytes, an offset of 60 drops nothing.
  while (!pieces_.empty() && start_ + pieces_.front().size() <= offset) {
    start_ += pieces_.front().size();
    pieces_.pop_front();
  }
}

}  // namespace orvalis::bz2
