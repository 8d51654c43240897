#include "bz2/block_decoder.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "bz2/bz2_bits.h"

namespace orvalis::bz2 {
namespace {

constexpr int kGroupSymbols = 50;
constexpr int kMaxGroups = 6;
// Selectors past those that a block of 900,000 symbols can use are read and ignored.
constexpr uint32_t kMaxSelectors = 2 + 900000 / kGroupSymbols;
// The weight of a zero-run digit past which a run would be longer than any block.
constexpr uint32_t kLongestRunWeight = uint32_t{2} << 20;
constexpr int kRunA = 0;
constexpr int kRunB = 1;

uint32_t BlockSymbols(int level) { return 100000u * static_cast<uint32_t>(level); }

}  // namespace

bool BlockDecoder::ReadTables(BitReader& reader, int level, Tables& tables, BlockStatus* status) {
  *status = BlockStatus::kShort;
  uint32_t value = 0;
  if (!reader.Read(32, &tables.storedCrc)) return false;
  // A randomised block is written only by bzip2 0.9.0 and older; libbz2 has never written one.
  if (!reader.Read(1, &value)) return false;
  if (value != 0) {
    *status = BlockStatus::kBad;
    return false;
  }
  if (!reader.Read(24, &origin_)) return false;
  if (origin_ >= 10 + BlockSymbols(level)) {
    *status = BlockStatus::kBad;
    return false;
  }

  uint32_t ranges = 0;
  if (!reader.Read(16, &ranges)) return false;
  tables.used = 0;
  for (unsigned range = 0; range < 16; ++range) {
    if ((ranges & (0x8000u >> range)) == 0) continue;
    uint32_t used = 0;
    if (!reader.Read(16, &used)) return false;
    for (unsigned i = 0; i < 16; ++i) {
      if ((used & (0x8000u >> i)) != 0) {
        tables.bytes[static_cast<size_t>(tables.used++)] = static_cast<uint8_t>(range * 16 + i);
      }
    }
  }
  *status = BlockStatus::kBad;
  if (tables.used == 0) return false;
  const int alphabet = tables.used + 2;

  uint32_t groups = 0;
  uint32_t selectors = 0;
  *status = BlockStatus::kShort;
  if (!reader.Read(3, &groups)) return false;
  *status = BlockStatus::kBad;
  if (groups < 2 || groups > kMaxGroups) return false;
  tables.groups = static_cast<int>(groups);
  *status = BlockStatus::kShort;
  if (!reader.Read(15, &selectors)) return false;
  *status = BlockStatus::kBad;
  if (selectors < 1) return false;
  // Each selector is the unary index of its table in a move-to-front list of the tables.
  std::array<uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
  tables.selectors.clear();
  for (uint32_t i = 0; i < selectors; ++i) {
    uint32_t index = 0;
    while (true) {
      uint32_t bit = 0;
      *status = BlockStatus::kShort;
      if (!reader.Read(1, &bit)) return false;
      if (bit == 0) break;
      *status = BlockStatus::kBad;
      if (++index >= groups) return false;
    }
    if (i >= kMaxSelectors) continue;
    const uint8_t table = order[index];
    std::memmove(order.data() + 1, order.data(), index);
    order[0] = table;
    tables.selectors.push_back(table);
  }

  std::array<uint8_t, kMaxAlphabet> lengths{};
  for (uint32_t t = 0; t < groups; ++t) {
    uint32_t length = 0;
    *status = BlockStatus::kShort;
    if (!reader.Read(5, &length)) return false;
    for (int i = 0; i < alphabet; ++i) {
      while (true) {
        if (length < 1 || length > kLongestCode) {
          *status = BlockStatus::kBad;
          return false;
        }
        uint32_t bit = 0;
        *status = BlockStatus::kShort;
        if (!reader.Read(1, &bit)) return false;
        if (bit == 0) break;
        if (!reader.Read(1, &bit)) return false;
        length = bit == 0 ? length + 1 : length - 1;
      }
      lengths[static_cast<size_t>(i)] = static_cast<uint8_t>(length);
    }
    tables.codes[t].Build(lengths.data(), alphabet);
  }
  return true;
}

bool BlockDecoder::ReadSymbols(BitReader& reader, int level, const Tables& tables,
                               BlockStatus* status) {
  const uint32_t most = BlockSymbols(level);
  uint32_t* const tt = tt_.data();
  const int endOfBlock = tables.used + 1;
  const size_t groupsAllowed = tables.selectors.size();

  // The loop works on copies, stored back when the bytes end.
  Symbols at = symbols_;
  uint32_t n = at.count;
  uint32_t run = at.run;
  uint32_t weight = at.weight;
  size_t group = at.group;
  int groupLeft = at.groupLeft;
  const HuffmanCode* code = group == 0 ? nullptr : &tables.codes[tables.selectors[group - 1]];
  const auto keep = [&] {
    symbols_ = {n, run, weight, group, groupLeft, at.front};
    *status = BlockStatus::kShort;
    return false;
  };
  *status = BlockStatus::kBad;
  while (true) {
    if (groupLeft == 0) {
      if (group >= groupsAllowed) return false;
      code = &tables.codes[tables.selectors[group++]];
      groupLeft = kGroupSymbols;
    }
    const int symbol = code->Decode(reader);
    if (symbol < 0) return symbol == HuffmanCode::kNeedBits ? keep() : false;
    --groupLeft;
    if (symbol == kRunA || symbol == kRunB) {
      // The run's length in bijective base 2, least significant digit first.
      if (weight >= kLongestRunWeight) return false;
      run += static_cast<uint32_t>(symbol + 1) * weight;
      weight <<= 1;
      continue;
    }
    if (run != 0) {
      if (run > most - n) return false;
      const uint8_t byte = at.front[0];
      counts_[byte] += run;
      std::fill(tt + n, tt + n + run, byte);
      n += run;
      run = 0;
      weight = 1;
    }
    if (symbol == endOfBlock) break;
    if (n >= most) return false;
    const auto index = static_cast<size_t>(symbol - 1);
    const uint8_t byte = at.front[index];
    std::memmove(at.front.data() + 1, at.front.data(), index);
    at.front[0] = byte;
    ++counts_[byte];
    tt[n++] = byte;
  }
  length_ = n;
  return origin_ < n;
}

BlockStatus BlockDecoder::Output(const OutputHandler& handler, uint32_t storedCrc) {
  uint32_t* const tt = tt_.data();
  // Each byte of the last column links to the row that follows its own in the text.
  std::array<uint32_t, 256> next{};
  uint32_t sum = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    next[byte] = sum;
    sum += counts_[byte];
  }
  for (uint32_t i = 0; i < length_; ++i) tt[next[tt[i] & 0xFF]++] |= i << 8;

  piece_.resize(kOutputPiece);
  char* const piece = piece_.data();
  char* const pieceEnd = piece + kOutputPiece;
  char* out = piece;
  uint32_t crc = 0xFFFFFFFFu;
  bool stopped = false;
  const auto hand_on = [&] {
    crc = BlockCrc(reinterpret_cast<const uint8_t*>(piece), static_cast<size_t>(out - piece), crc);
    stopped = !handler(piece, static_cast<size_t>(out - piece));
    out = piece;
    return !stopped;
  };

  // The text's own runs: four equal bytes, then a count of more.
  uint32_t position = tt[origin_] >> 8;
  int last = -1;
  unsigned same = 0;
  for (uint32_t left = length_; left > 0; --left) {
    const uint32_t entry = tt[position];
    position = entry >> 8;
    const auto byte = static_cast<uint8_t>(entry);
    if (same == 4) {
      for (size_t count = byte; count > 0;) {
        if (out == pieceEnd && !hand_on()) return BlockStatus::kStopped;
        const size_t take = std::min(count, static_cast<size_t>(pieceEnd - out));
        std::memset(out, last, take);
        out += take;
        count -= take;
      }
      same = 0;
      continue;
    }
    if (byte == last) {
      ++same;
    } else {
      last = byte;
      same = 1;
    }
    if (out == pieceEnd && !hand_on()) return BlockStatus::kStopped;
    *out++ = static_cast<char>(byte);
  }
  // Four equal bytes with no count after them: libbz2 calls such a block corrupt.
  if (same == 4) return BlockStatus::kBad;
  if (out != piece && !hand_on()) return BlockStatus::kStopped;
  return ~crc == storedCrc ? BlockStatus::kWhole : BlockStatus::kBad;
}

BlockStatus BlockDecoder::Decode(const uint8_t* data, size_t size, uint64_t from, int level,
                                 const OutputHandler& handler, uint32_t* crc, uint64_t* end) {
  BlockStatus status = BlockStatus::kShort;
  BitReader reader(data, size, from + (inSymbols_ ? symbolsAt_ : 0));
  if (!inSymbols_) {
    if (!ReadTables(reader, level, tables_, &status)) return status;
    inSymbols_ = true;
    const uint32_t most = BlockSymbols(level);
    if (tt_.size() < most) tt_.resize(most);
    counts_.fill(0);
    symbols_ = Symbols();
    symbols_.front = tables_.bytes;
  }
  const bool read = ReadSymbols(reader, level, tables_, &status);
  symbolsAt_ = reader.Position() - from;
  if (!read) {
    if (status != BlockStatus::kShort) inSymbols_ = false;
    return status;
  }
  inSymbols_ = false;
  *end = reader.Position();
  status = Output(handler, tables_.storedCrc);
  if (status == BlockStatus::kWhole) *crc = tables_.storedCrc;
  return status;
}

BlockDecoder& ThreadBlockDecoder() {
  // A thread key rather than a thread_local object: MinGW-w64 may release a thread_local
  // object's storage before its destructor runs.
  static const pthread_key_t key = [] {
    pthread_key_t created{};
    pthread_key_create(&created, [](void* decoder) { delete static_cast<BlockDecoder*>(decoder); });
    return created;
  }();
  auto* decoder = static_cast<BlockDecoder*>(pthread_getspecific(key));
  if (decoder == nullptr) {
    decoder = new BlockDecoder;
    pthread_setspecific(key, decoder);
  }
  return *decoder;
}

}  // namespace orvalis::bz2
