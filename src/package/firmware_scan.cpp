#include "package/firmware_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "io/find_pattern.h"
#include "io/vector_width.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/font_header.h"

// The comparisons and the kernel below are inlined into the kernel's function of each width
// (always, or compiled for the same instructions), which is compiled for the instructions it
// needs. GCC notes that a function that passes a 32-byte vector without them would pass it
// differently from one with them; no such call is made, so the note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kelbo {

// Inlined into the kernel's loop over a block's matches: a package can hold millions.
[[gnu::always_inline]] inline void SignSearch::fontSign(size_t sign, int64_t q, const uint8_t* at,
                                                        int64_t available) {
  if (q < starts_[sign] || q > lastMatchOffset(size_, kFontSign.size())) {
    return;
  }
  if (matches_[sign] < 0) {
    matches_[sign] = q;
  }
  if (!keepsEvery_ || ++seen_[sign] > kSparseGrace + (q - starts_[sign]) / kSparseSpan) {
    found_ |= 1u << sign;
    return;
  }
  const bool old = sign == kOldFontSignIndex;
  FontSignLog::Sign kept{static_cast<int32_t>(q), false, false};
  // A header the package holds but the bytes at hand do not is read again by the font scan.
  if (FontHeader::passesLayoutTest(old, q, at, available, size_) ||
      (q + FontHeader::headerSize(old) <= size_ && available < FontHeader::headerSize(old))) {
    kept = flaggedFontSign(old, q, at, available);
  }
  if (!logs_[sign].add(kept)) {
    found_ |= 1u << sign;
  }
}

template <typename Bits>
void SignSearch::fontSigns(size_t sign, int64_t base, Bits bits, const uint8_t* at,
                           int64_t available) {
  for (; bits != 0 && !found(sign); bits &= bits - 1) {
    const int j = std::countr_zero(bits);
    fontSign(sign, base + j, at + j, available - j);
  }
}

namespace {

constexpr std::span<const uint8_t> kSigns[kSignCount] = {kStringSign, kImageSign, kFontSign,
                                                         kOldFontSign};

// What the kernel takes the signs' first three bytes to be: it marks an offset only where they
// stand, and the full test of a marked offset decides.
static_assert(kFontSign[1] == 0 && kFontSign[2] == 0);
static_assert(kOldFontSign[1] == 0 && kOldFontSign[2] == 0);
static_assert(kImageSign[1] == 0);

// A block of W bytes, and the same bits as W / 4 little-endian words.
template <size_t W>
struct Block;
template <>
struct Block<16> {
  using Bytes = uint8_t __attribute__((vector_size(16)));
  using Words = uint32_t __attribute__((vector_size(16)));
};
template <>
struct Block<32> {
  using Bytes = uint8_t __attribute__((vector_size(32)));
  using Words = uint32_t __attribute__((vector_size(32)));
};
template <>
struct Block<64> {
  using Bytes = uint8_t __attribute__((vector_size(64)));
  using Words = uint32_t __attribute__((vector_size(64)));
};

// The comparison of two blocks, byte by byte: a mask whose byte j (or bit j) is set where they
// are equal. Masks combine with & and |; bitsOf gives bit j for byte j. The 16 and 32 byte
// blocks compare into vectors, the 64 byte ones into the processor's mask registers.
template <size_t W>
struct Compare {
  using Bytes = typename Block<W>::Bytes;
  using Mask = decltype(Bytes{} == Bytes{});
  using Bits = uint32_t;
  [[gnu::always_inline]] static Mask equal(Bytes a, Bytes b) { return a == b; }
};
template <>
struct Compare<64> {
  using Bytes = Block<64>::Bytes;
  using Mask = uint64_t;
  using Bits = uint64_t;
#if defined(__x86_64__) || defined(__i386__)
  // The blocks by reference: a 64-byte vector passed by value would be passed differently by
  // the kernel's template, which is compiled without AVX-512 before it is inlined.
  __attribute__((target("avx512f,avx512bw"))) static Mask equal(const Bytes& a, const Bytes& b) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(&a), _mm512_loadu_si512(&b));
  }
#else
  static Mask equal(const Bytes& a, const Bytes& b) {
    Mask mask = 0;
    for (size_t j = 0; j < 64; ++j) {
      mask |= static_cast<Mask>(a[j] == b[j]) << j;
    }
    return mask;
  }
#endif
};

// Bit j set where byte j of a mask is set: for the vector masks the one step that needs the
// processor's own instruction.
#if defined(__x86_64__) || defined(__i386__)
inline uint32_t bitsOf(const Compare<16>::Mask& mask) {
  return static_cast<uint32_t>(_mm_movemask_epi8((__m128i)mask));
}
__attribute__((target("avx2"))) inline uint32_t bitsOf(const Compare<32>::Mask& mask) {
  return static_cast<uint32_t>(_mm256_movemask_epi8((__m256i)mask));
}
#else
template <typename Mask>
uint32_t bitsOf(const Mask& mask) {
  uint32_t bits = 0;
  for (size_t j = 0; j < sizeof mask; ++j) {
    bits |= static_cast<uint32_t>(mask[j] != 0) << j;
  }
  return bits;
}
#endif
inline uint64_t bitsOf(uint64_t mask) {
  return mask;
}

// The words of a block that equal the one whose four bytes were compared: the lowest of the
// four bits of each word, where all four are set.
template <typename Bits>
Bits wholeWords(Bits bytesEqual) {
  constexpr auto kWordBits = static_cast<Bits>(0x1111111111111111u);
  return bytesEqual & (bytesEqual >> 1) & (bytesEqual >> 2) & (bytesEqual >> 3) & kWordBits;
}

// The bytes the kernel compares a block with, each in every lane.
template <size_t W>
struct SignBytes {
  using Bytes = typename Block<W>::Bytes;
  using Words = typename Block<W>::Words;
  [[gnu::always_inline]] SignBytes() {
    const Words markerWords = Words{} + loadLe32(kReferenceMarker.data());
    std::memcpy(&marker, &markerWords, W);
  }
  Bytes zero{};
  Bytes marker;
  Bytes font = zero + kFontSign[0];
  Bytes oldFont = zero + kOldFontSign[0];
  Bytes image0 = zero + kImageSign[0];
  Bytes image2 = zero + kImageSign[2];
  Bytes text0 = zero + kStringSign[0];
  Bytes text1 = zero + kStringSign[1];
  Bytes text2 = zero + kStringSign[2];
};

// What a block of W offsets holds, bit j for offset j: the reference markers (on its words), the
// font signs and old font signs, and the offsets where the string sign or the image sign may
// begin (their first three bytes stand there), to be tested in full. `active` is all ones for
// each sign still searched for.
template <size_t W>
struct BlockMarks {
  using Bits = typename Compare<W>::Bits;
  Bits markers = 0;
  Bits fonts = 0;
  Bits oldFonts = 0;
  Bits marked = 0;
};

// The marks of the block at `at` (W + 2 bytes readable); its bytes, for the sum, in `b0`. Most
// blocks hold no offset whose first two bytes begin a sign, and are done before the third byte
// is read.
template <size_t W>
[[gnu::always_inline]] inline BlockMarks<W> marksOf(const uint8_t* at, const SignBytes<W>& sign,
                                                    const typename Compare<W>::Mask* active,
                                                    bool pairsWanted, bool signsWanted,
                                                    typename Block<W>::Bytes& b0) {
  using Bytes = typename Block<W>::Bytes;
  using Mask = typename Compare<W>::Mask;
  using Bits = typename Compare<W>::Bits;
  using C = Compare<W>;
  BlockMarks<W> marks;
  std::memcpy(&b0, at, W);
  if (pairsWanted) {
    marks.markers = wholeWords(static_cast<Bits>(bitsOf(C::equal(b0, sign.marker))));
  }
  if (signsWanted) {
    Bytes b1;
    std::memcpy(&b1, at + 1, W);
    const Mask zero1 = C::equal(b1, sign.zero);
    const Mask fontKind = C::equal(b0, sign.font);
    const Mask oldFontKind = C::equal(b0, sign.oldFont);
    const Mask imageKind = C::equal(b0, sign.image0);
    const Mask textStart = C::equal(b0, sign.text0) & C::equal(b1, sign.text1);
    if (bitsOf((zero1 & (fontKind | oldFontKind | imageKind)) | textStart) != 0) {
      Bytes b2;
      std::memcpy(&b2, at + 2, W);
      // The font signs are three bytes, all compared here.
      const Mask zero2 = C::equal(b2, sign.zero);
      marks.fonts = bitsOf(zero1 & zero2 & fontKind & active[kFontSignIndex]);
      marks.oldFonts = bitsOf(zero1 & zero2 & oldFontKind & active[kOldFontSignIndex]);
      const Mask image = imageKind & zero1 & C::equal(b2, sign.image2) & active[kImageSignIndex];
      const Mask text = textStart & C::equal(b2, sign.text2) & active[kStringSignIndex];
      marks.marked = bitsOf(image | text);
    }
  }
  return marks;
}

// The kernel, for blocks of W bytes. Per block: the bytes go into W byte lanes of the sum
// (which wrap as the sum does); the words that are reference markers go to the pair search;
// the font signs are noted, and handed to the search a few hundred blocks at a time; the
// offsets where another sign may begin are tested in full at once.
template <size_t W>
[[gnu::always_inline]] inline BlockScan scanBlocksOf(const uint8_t* data, int64_t base,
                                                     int64_t count, int64_t available,
                                                     const ScanTargets& targets) {
  using Bytes = typename Block<W>::Bytes;
  using Mask = typename Compare<W>::Mask;
  using Bits = typename Compare<W>::Bits;
  constexpr auto kWidth = static_cast<int64_t>(W);
  const SignBytes<W> signBytes;
  const Bytes zero{};
  const Mask none{};
  const Mask all = ~none;

  SignSearch* const signs = targets.signs;
  ReferencePairScan* const pairs = targets.pairs;
  bool pairsWanted = pairs != nullptr && !pairs->pair();
  bool signsWanted = signs != nullptr && signs->pending();
  Mask active[kSignCount] = {};  // all ones for each sign still searched for
  // After the search has been handed matches: what it still searches for.
  const auto searchedFor = [&] {
    signsWanted = signs->pending();
    for (size_t sign = 0; sign < kSignCount; ++sign) {
      active[sign] = signs->found(sign) ? none : all;
    }
  };
  if (signsWanted) {
    searchedFor();
  }
  Bytes lanes = zero;
  // The lanes set aside before every call below, so that no value the loop works with is live
  // across a call: the loop keeps its sums and constants in registers.
  Bytes setAside = zero;
  const auto fold = [&] {
    setAside += lanes;
    lanes = zero;
  };
  int64_t q = 0;
  const auto blockAt = [&](int64_t at) {
    return at + kWidth <= count && at + kWidth + 2 <= available;
  };
  // The blocks that hold font signs, noted in the loop without leaving it and handed to the
  // search together: in firmware dense with them, one block in two holds one.
  struct FontBlock {
    int64_t at;
    Bits fonts;
    Bits oldFonts;
  };
  constexpr size_t kFontBlocks = 256;
  FontBlock fontBlocks[kFontBlocks];
  size_t fontBlockCount = 0;
  const auto handFontBlocks = [&] {
    for (size_t i = 0; i < fontBlockCount; ++i) {
      const FontBlock& block = fontBlocks[i];
      signs->fontSigns(kFontSignIndex, base + block.at, block.fonts, data + block.at,
                       available - block.at);
      signs->fontSigns(kOldFontSignIndex, base + block.at, block.oldFonts, data + block.at,
                       available - block.at);
    }
    fontBlockCount = 0;
    searchedFor();
  };
  while (blockAt(q)) {
    // The blocks up to the next one that holds a reference marker or an offset to test in full,
    // or until the font blocks noted are as many as are kept.
    Bits markers = 0;
    Bits marked = 0;
    for (; blockAt(q) && fontBlockCount < kFontBlocks; q += kWidth) {
      Bytes b0;
      const BlockMarks<W> marks =
          marksOf<W>(data + q, signBytes, active, pairsWanted, signsWanted, b0);
      lanes += b0;
      fontBlocks[fontBlockCount] = {q, marks.fonts, marks.oldFonts};
      fontBlockCount += (marks.fonts | marks.oldFonts) != 0 ? 1 : 0;
      markers = marks.markers;
      marked = marks.marked;
      if ((markers | marked) != 0) {
        break;
      }
    }
    const bool atBlock = blockAt(q) && (markers | marked) != 0;
    if (fontBlockCount == 0 && !atBlock) {
      continue;  // the font blocks' room is not full: no block is left
    }
    fold();
    if (fontBlockCount != 0) {
      // Those of the block at q too: they come before its other matches in no order that
      // matters, as each sign is searched for on its own.
      handFontBlocks();
    }
    if (!atBlock) {
      continue;
    }
    for (; markers != 0 && pairsWanted; markers &= markers - 1) {
      pairsWanted = !pairs->marker(base + q + std::countr_zero(markers));
    }
    if (marked != 0) {
      for (; marked != 0; marked &= marked - 1) {
        const int64_t j = q + std::countr_zero(marked);
        signs->examine(base + j, data + j, available - j);
      }
      searchedFor();
    }
    q += kWidth;
  }
  fold();
  uint8_t sum = 0;
  for (size_t lane = 0; lane < W; ++lane) {
    sum = static_cast<uint8_t>(sum + setAside[lane]);
  }
  return {q, sum};
}

}  // namespace

bool FontSignLog::addFlagged(const Sign& sign, uint32_t step) {
  const bool longStep = step > 0xFF;
  const size_t length = longStep ? 5 : 2;
  if (capacity_ - used_ < length) {
    return false;
  }
  bytes_[used_++] =
      static_cast<uint8_t>(kFlagged | (sign.layoutFits ? kLayoutFitsBit : 0) |
                           (sign.readAgain ? kReadAgainBit : 0) | (longStep ? kLongStepBit : 0));
  for (size_t i = 0; i < length - 1; ++i) {
    bytes_[used_++] = static_cast<uint8_t>(step >> (8 * i));
  }
  last_ = lastKept_ = sign.offset;
  return true;
}

uint32_t FontSignLog::loadStep(size_t at) const {
  return loadLe32(bytes_.get() + at);
}

SignSearch::SignSearch(int64_t packageSize, int64_t imageStart, size_t fontSignLog, bool everyMatch)
    : size_(packageSize),
      starts_{imageStart, imageStart, imageStart + 1, imageStart + 1},
      keepsEvery_(fontSignLog > 0),
      logs_{FontSignLog{}, FontSignLog{}, FontSignLog{fontSignLog, everyMatch},
            FontSignLog{fontSignLog, everyMatch}} {}

void SignSearch::examine(int64_t q, const uint8_t* at, int64_t available) {
  for (size_t i = 0; i < kSignCount; ++i) {
    const std::span<const uint8_t> sign = kSigns[i];
    const auto length = static_cast<int64_t>(sign.size());
    if (found(i) || length > available || !std::equal(sign.begin(), sign.end(), at)) {
      continue;
    }
    if (i == kFontSignIndex || i == kOldFontSignIndex) {
      fontSign(i, q, at, available);
    } else if (q >= starts_[i] && q <= lastMatchOffset(size_, sign.size())) {
      matches_[i] = q;
      found_ |= 1u << i;
    }
  }
}

FontSignLog::Sign SignSearch::flaggedFontSign(bool old, int64_t q, const uint8_t* at,
                                              int64_t available) const {
  FontSignLog::Sign kept{static_cast<int32_t>(q), true, true};
  if (FontHeader::passesLayoutTest(old, q, at, available, size_)) {
    const std::span<const uint8_t> bytes(at, static_cast<size_t>(FontHeader::headerSize(old)));
    kept.readAgain = (old ? FontHeader::parseOld(bytes) : FontHeader::parse(bytes))->isFont();
  }
  // Otherwise the package holds a header that the bytes at hand do not: the font scan reads it.
  return kept;
}

bool ReferencePairScan::marker(int64_t offset) {
  if (!pair_) {
    if (recent_ && offset - *recent_ == 8) {
      pair_ = recent_;
    } else {
      recent_ = offset;
    }
  }
  return pair_.has_value();
}

BlockScan scanBlocks16(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                       const ScanTargets& targets) {
  return scanBlocksOf<16>(data, base, count, available, targets);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2")))
#endif
BlockScan
scanBlocks32(const uint8_t* data, int64_t base, int64_t count, int64_t available,
             const ScanTargets& targets) {
  return scanBlocksOf<32>(data, base, count, available, targets);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx512f,avx512bw")))
#endif
BlockScan
scanBlocks64(const uint8_t* data, int64_t base, int64_t count, int64_t available,
             const ScanTargets& targets) {
  return scanBlocksOf<64>(data, base, count, available, targets);
}

BlockWidth bestBlockWidth() {
  switch (vectorWidth()) {
    case VectorWidth::k64:
      return BlockWidth::k64;
    case VectorWidth::k32:
      return BlockWidth::k32;
    case VectorWidth::k16:
      break;
  }
  return BlockWidth::k16;
}

uint8_t scanBytes(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                  const ScanTargets& targets, BlockWidth width) {
  const BlockScan blocks =
      width == BlockWidth::k64   ? scanBlocks64(data, base, count, available, targets)
      : width == BlockWidth::k32 ? scanBlocks32(data, base, count, available, targets)
                                 : scanBlocks16(data, base, count, available, targets);
  uint8_t sum = blocks.sum;
  // The rest, offset by offset: less than a block, or the last bytes before `available` ends.
  for (int64_t q = blocks.end; q < count; ++q) {
    sum = static_cast<uint8_t>(sum + data[q]);
    if (targets.signs != nullptr && targets.signs->pending()) {
      targets.signs->examine(base + q, data + q, available - q);
    }
    if (targets.pairs != nullptr && !targets.pairs->pair() && (q - blocks.end) % 4 == 0 &&
        q + 4 <= count && std::memcmp(data + q, kReferenceMarker.data(), 4) == 0) {
      targets.pairs->marker(base + q);
    }
  }
  return sum;
}

uint8_t byteSum(std::span<const uint8_t> bytes) {
  const auto count = static_cast<int64_t>(bytes.size());
  return scanBytes(bytes.data(), 0, count, count, ScanTargets{});
}

}  // namespace kelbo
