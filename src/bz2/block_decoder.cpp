#include "bz2/block_decoder.h"

#include <emmintrin.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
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

// Moves the byte at `index` of the list to its front and returns it. Most indices are small:
// those within the first eight bytes move in one 64-bit word, the rest by a shift of the bytes
// before them.
uint8_t MoveToFront(std::array<uint8_t, 256>& list, unsigned index) {
  static_assert(std::endian::native == std::endian::little);
  if (index < 8) {
    uint64_t word = 0;
    std::memcpy(&word, list.data(), sizeof word);
    const unsigned at = index * 8;
    const auto byte = static_cast<uint8_t>(word >> at);
    // On a little-endian machine list[k] is the word's byte k.
    const uint64_t below = at == 0 ? 0 : (uint64_t{1} << at) - 1;  // list[0 .. index - 1]
    const uint64_t kept = ~((below << 8) | 0xFF);                  // list[index + 1 ..]
    word = (word & kept) | ((word & below) << 8) | byte;
    std::memcpy(list.data(), &word, sizeof word);
    return byte;
  }
  const uint8_t byte = list[index];
  std::memmove(list.data() + 1, list.data(), index);
  list[0] = byte;
  return byte;
}

// The first p in [begin, end) where text[p] is the fourth of four equal bytes, or end. begin is
// at least 3. Sixteen places are compared at once (both targets are x86-64, which always has
// SSE2); the last few one by one.
uint32_t FindFourthOfFour(const uint8_t* text, uint32_t begin, uint32_t end) {
  const auto load = [text](uint32_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  };
  uint32_t p = begin;
  for (; p + 16 <= end; p += 16) {
    const __m128i here = load(p);
    const __m128i equal = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(here, load(p - 1)), _mm_cmpeq_epi8(here, load(p - 2))),
        _mm_cmpeq_epi8(here, load(p - 3)));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(equal));
    if (found != 0) return p + static_cast<uint32_t>(std::countr_zero(found));
  }
  for (; p < end; ++p) {
    if (text[p] == text[p - 1] && text[p] == text[p - 2] && text[p] == text[p - 3]) return p;
  }
  return end;
}

}  // namespace

bool BlockDecoder::ReadTables(BitReader& reader, int level, Tables& tables, BlockStatus* status) {
  // Bits that run out leave the block short; a field that says what no block may, bad.
  *status = BlockStatus::kShort;
  const auto bad = [status] {
    *status = BlockStatus::kBad;
    return false;
  };
  uint32_t value = 0;
  if (!reader.Read(32, &tables.storedCrc)) return false;
  if (!reader.Read(1, &value)) return false;
  tables.randomised = value != 0;
  if (!reader.Read(24, &origin_)) return false;
  if (origin_ >= 10 + BlockSymbols(level)) return bad();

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
  if (tables.used == 0) return bad();
  const int alphabet = tables.used + 2;

  uint32_t groups = 0;
  uint32_t selectors = 0;
  if (!reader.Read(3, &groups)) return false;
  if (groups < 2 || groups > kMaxGroups) return bad();
  if (!reader.Read(15, &selectors)) return false;
  if (selectors < 1) return bad();
  // Each selector is the unary index of its table in a move-to-front list of the tables.
  std::array<uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
  tables.selectors.clear();
  for (uint32_t i = 0; i < selectors; ++i) {
    uint32_t index = 0;
    while (true) {
      uint32_t bit = 0;
      if (!reader.Read(1, &bit)) return false;
      if (bit == 0) break;
      if (++index >= groups) return bad();
    }
    if (i >= kMaxSelectors) continue;
    const uint8_t table = order[index];
    std::memmove(order.data() + 1, order.data(), index);
    order[0] = table;
    tables.selectors.push_back(table);
  }

  std::array<std::array<uint8_t, kMaxAlphabet>, kMaxGroups> lengths{};
  for (uint32_t t = 0; t < groups; ++t) {
    uint32_t length = 0;
    if (!reader.Read(5, &length)) return false;
    for (int i = 0; i < alphabet; ++i) {
      while (true) {
        if (length < 1 || length > kLongestCode) return bad();
        uint32_t bit = 0;
        if (!reader.Read(1, &bit)) return false;
        if (bit == 0) break;
        if (!reader.Read(1, &bit)) return false;
        length = bit == 0 ? length + 1 : length - 1;
      }
      lengths[t][static_cast<size_t>(i)] = static_cast<uint8_t>(length);
    }
  }
  // Built once all the tables have arrived: a block read again as more bytes come is not built
  // again each time.
  for (uint32_t t = 0; t < groups; ++t) tables.codes[t].Build(lengths[t].data(), alphabet);
  return true;
}

bool BlockDecoder::ReadSymbols(BitReader& reader, int level, const Tables& tables,
                               BlockStatus* status) {
  const uint32_t most = BlockSymbols(level);
  uint8_t* const column = column_.Data();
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
      std::memset(column + n, byte, run);
      n += run;
      run = 0;
      weight = 1;
    }
    if (symbol == endOfBlock) break;
    if (n >= most) return false;
    const auto index = static_cast<unsigned>(symbol - 1);
    const uint8_t byte = MoveToFront(at.front, index);
    ++counts_[byte];
    column[n++] = byte;
  }
  length_ = n;
  return origin_ < n;
}

BlockStatus BlockDecoder::Output(const OutputHandler& handler, uint32_t storedCrc) {
  uint8_t* const text = column_.Data();  // the column becomes the text
  inverse_.Invert(text, length_, counts_, origin_);
  piece_.resize(kOutputPiece);
  char* const piece = piece_.data();
  char* const pieceEnd = piece + kOutputPiece;
  char* out = piece;
  uint32_t crc = 0xFFFFFFFFu;
  const auto hand_on = [&] {
    crc = BlockCrc(reinterpret_cast<const uint8_t*>(piece), static_cast<size_t>(out - piece), crc);
    const bool taken = handler(piece, static_cast<size_t>(out - piece));
    out = piece;
    return taken;
  };

  // The text's own runs: four equal bytes, then a count of more. A run can begin no earlier
  // than `runs`, just past the last count.
  uint32_t i = 0;
  uint32_t runs = 0;
  while (i < length_) {
    // Bytes up to the fourth of four equal ones, into the piece as far as it has room.
    const uint32_t stop = std::min<uint32_t>(length_, i + static_cast<uint32_t>(pieceEnd - out));
    const uint32_t from = i;
    const uint32_t checked = std::max(i, runs + 3);
    const uint32_t fourth = checked < stop ? FindFourthOfFour(text, checked, stop) : stop;
    const bool run = fourth < stop;
    i = run ? fourth + 1 : stop;
    std::memcpy(out, text + from, i - from);
    out += i - from;
    if (!run) {
      if (out == pieceEnd && !hand_on()) return BlockStatus::kStopped;
      continue;
    }
    // Four equal bytes with no count after them: libbz2 calls such a block corrupt.
    if (i == length_) return BlockStatus::kBad;
    const uint8_t byte = text[i - 1];
    runs = i + 1;
    for (size_t count = text[i++]; count > 0;) {
      if (out == pieceEnd && !hand_on()) return BlockStatus::kStopped;
      const size_t take = std::min(count, static_cast<size_t>(pieceEnd - out));
      std::memset(out, byte, take);
      out += take;
      count -= take;
    }
    if (out == pieceEnd && !hand_on()) return BlockStatus::kStopped;
  }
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
    column_.Reserve(most);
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
  // A randomised block is written only by bzip2 0.9.0 and older; libbz2 has never written one.
  // It is refused where libbz2 would begin to give its output, so that every other verdict on
  // it is libbz2's.
  if (tables_.randomised) return BlockStatus::kBad;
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
