#include "main/firmware_survey.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELBO_X86 1
#endif

#include "io/wrap32.h"
#include "package/address_map.h"
#include "resources/font_scan.h"
#include "resources/image_walk.h"

namespace kelbo {

namespace {

enum SignIndex : size_t { kString, kImage, kFont, kOldFont, kSigns };

struct Sign {
  std::span<const uint8_t> pattern;
  int64_t start;
  int64_t match = -1;  // the first match at or after start, once found
};

// The signs still searched for, and the full test of one offset against them.
class SignSearch {
 public:
  SignSearch(std::span<const uint8_t> bytes, int32_t fwStart)
      : bytes_(bytes),
        signs_{{{kStringSign, fwStart},
                {kImageSign, fwStart},
                {kFontSign, int64_t{fwStart} + 1},
                {kOldFontSign, int64_t{fwStart} + 1}}} {}

  // Offset q, whose bytes stand at `at` with `available` of them readable, holds a sign when
  // q + length <= size - 1 (a search never reports a match that ends on the last byte).
  void examine(int64_t q, const uint8_t* at, int64_t available) {
    const auto size = static_cast<int64_t>(bytes_.size());
    for (size_t i = 0; i < kSigns; ++i) {
      Sign& sign = signs_[i];
      const auto length = static_cast<int64_t>(sign.pattern.size());
      if (sign.match < 0 && q >= sign.start && q + length <= size - 1 && length <= available &&
          std::equal(sign.pattern.begin(), sign.pattern.end(), at)) {
        sign.match = q;
        found_ |= 1u << i;
      }
    }
  }

  bool pending() const { return found_ != (1u << kSigns) - 1; }
  bool found(size_t sign) const { return (found_ & (1u << sign)) != 0; }
  const std::array<Sign, kSigns>& signs() const { return signs_; }

 private:
  std::span<const uint8_t> bytes_;
  std::array<Sign, kSigns> signs_;
  uint32_t found_ = 0;
};

// What the chunk kernels look for besides the byte sum.
struct Wanted {
  SignSearch& signs;
  ReferencePairScan& pairs;
  bool pairsWanted;
};

// The block kernels: W offsets at a time they add up the bytes, hand the reference markers on
// the 4-byte steps to the pair scan, and mark the offsets where the first three bytes of a
// sign still searched for stand; only marked offsets are examined in full. `data` holds
// `available` bytes from package offset `base` (a 4-byte step from the image's start);
// offsets base + 0 to base + count - 1 are looked at. They stop where fewer than W offsets or
// W + 2 bytes are left, and give how far they came and the sum of the bytes before that.
struct Scanned {
  int64_t end;
  uint64_t sum;
};

#if defined(KELBO_X86)

// What the kernels take the signs' first three bytes to be.
static_assert(kFontSign[1] == 0 && kFontSign[2] == 0);
static_assert(kOldFontSign[1] == 0 && kOldFontSign[2] == 0);
static_assert(kImageSign[1] == 0);

// Four mask bits per 32-bit word; the lowest of them stands for the word.
constexpr uint32_t kWordBits = 0x11111111u;

Scanned scanBlocksSse2(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                       Wanted& wanted) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_cmpeq_epi8(zero, zero);
  const __m128i marker = _mm_set1_epi32(static_cast<int32_t>(loadLe32(kReferenceMarker.data())));
  const __m128i font = _mm_set1_epi8(static_cast<char>(kFontSign[0]));
  const __m128i oldFont = _mm_set1_epi8(static_cast<char>(kOldFontSign[0]));
  const __m128i image0 = _mm_set1_epi8(static_cast<char>(kImageSign[0]));
  const __m128i image2 = _mm_set1_epi8(static_cast<char>(kImageSign[2]));
  const __m128i text0 = _mm_set1_epi8(static_cast<char>(kStringSign[0]));
  const __m128i text1 = _mm_set1_epi8(static_cast<char>(kStringSign[1]));
  const __m128i text2 = _mm_set1_epi8(static_cast<char>(kStringSign[2]));
  SignSearch& search = wanted.signs;
  __m128i active[kSigns];
  for (size_t sign = 0; sign < kSigns; ++sign) {
    active[sign] = search.found(sign) ? zero : ones;
  }
  __m128i lanes = zero;
  int64_t q = 0;
  for (; q + 16 <= count && q + 18 <= available; q += 16) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(b0, zero));
    if (wanted.pairsWanted) {
      auto markers =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(b0, marker))) & kWordBits;
      for (; markers != 0 && wanted.pairsWanted; markers &= markers - 1) {
        wanted.pairsWanted = !wanted.pairs.marker(base + q + std::countr_zero(markers));
      }
    }
    if (!search.pending()) {
      continue;
    }
    // Most blocks hold no offset whose first two bytes begin a sign: those are done here.
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 1));
    const __m128i zero1 = _mm_cmpeq_epi8(b1, zero);
    const __m128i firstTwo = _mm_or_si128(
        _mm_and_si128(
            zero1, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b0, font), _mm_cmpeq_epi8(b0, oldFont)),
                                _mm_cmpeq_epi8(b0, image0))),
        _mm_and_si128(_mm_cmpeq_epi8(b0, text0), _mm_cmpeq_epi8(b1, text1)));
    if (_mm_movemask_epi8(firstTwo) == 0) {
      continue;
    }
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 2));
    const __m128i fonts =
        _mm_and_si128(_mm_and_si128(zero1, _mm_cmpeq_epi8(b2, zero)),
                      _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, font), active[kFont]),
                                   _mm_and_si128(_mm_cmpeq_epi8(b0, oldFont), active[kOldFont])));
    const __m128i image = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, image0), zero1),
                                        _mm_and_si128(_mm_cmpeq_epi8(b2, image2), active[kImage]));
    const __m128i text =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, text0), _mm_cmpeq_epi8(b1, text1)),
                      _mm_and_si128(_mm_cmpeq_epi8(b2, text2), active[kString]));
    auto marked =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(fonts, image), text)));
    if (marked != 0) {
      for (; marked != 0; marked &= marked - 1) {
        const int64_t j = q + std::countr_zero(marked);
        search.examine(base + j, data + j, available - j);
      }
      for (size_t sign = 0; sign < kSigns; ++sign) {
        active[sign] = search.found(sign) ? zero : ones;
      }
    }
  }
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return {q, halves[0] + halves[1]};
}

__attribute__((target("avx2"))) Scanned scanBlocksAvx2(const uint8_t* data, int64_t base,
                                                       int64_t count, int64_t available,
                                                       Wanted& wanted) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_cmpeq_epi8(zero, zero);
  const __m256i marker = _mm256_set1_epi32(static_cast<int32_t>(loadLe32(kReferenceMarker.data())));
  const __m256i font = _mm256_set1_epi8(static_cast<char>(kFontSign[0]));
  const __m256i oldFont = _mm256_set1_epi8(static_cast<char>(kOldFontSign[0]));
  const __m256i image0 = _mm256_set1_epi8(static_cast<char>(kImageSign[0]));
  const __m256i image2 = _mm256_set1_epi8(static_cast<char>(kImageSign[2]));
  const __m256i text0 = _mm256_set1_epi8(static_cast<char>(kStringSign[0]));
  const __m256i text1 = _mm256_set1_epi8(static_cast<char>(kStringSign[1]));
  const __m256i text2 = _mm256_set1_epi8(static_cast<char>(kStringSign[2]));
  SignSearch& search = wanted.signs;
  __m256i active[kSigns];
  for (size_t sign = 0; sign < kSigns; ++sign) {
    active[sign] = search.found(sign) ? zero : ones;
  }
  __m256i lanes = zero;
  int64_t q = 0;
  for (; q + 32 <= count && q + 34 <= available; q += 32) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + q));
    lanes = _mm256_add_epi64(lanes, _mm256_sad_epu8(b0, zero));
    if (wanted.pairsWanted) {
      auto markers =
          static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(b0, marker))) & kWordBits;
      for (; markers != 0 && wanted.pairsWanted; markers &= markers - 1) {
        wanted.pairsWanted = !wanted.pairs.marker(base + q + std::countr_zero(markers));
      }
    }
    if (!search.pending()) {
      continue;
    }
    // Most blocks hold no offset whose first two bytes begin a sign: those are done here.
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + q + 1));
    const __m256i zero1 = _mm256_cmpeq_epi8(b1, zero);
    const __m256i firstTwo = _mm256_or_si256(
        _mm256_and_si256(zero1, _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b0, font),
                                                                _mm256_cmpeq_epi8(b0, oldFont)),
                                                _mm256_cmpeq_epi8(b0, image0))),
        _mm256_and_si256(_mm256_cmpeq_epi8(b0, text0), _mm256_cmpeq_epi8(b1, text1)));
    if (_mm256_movemask_epi8(firstTwo) == 0) {
      continue;
    }
    const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + q + 2));
    const __m256i fonts = _mm256_and_si256(
        _mm256_and_si256(zero1, _mm256_cmpeq_epi8(b2, zero)),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b0, font), active[kFont]),
                        _mm256_and_si256(_mm256_cmpeq_epi8(b0, oldFont), active[kOldFont])));
    const __m256i image =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b0, image0), zero1),
                         _mm256_and_si256(_mm256_cmpeq_epi8(b2, image2), active[kImage]));
    const __m256i text = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(b0, text0), _mm256_cmpeq_epi8(b1, text1)),
        _mm256_and_si256(_mm256_cmpeq_epi8(b2, text2), active[kString]));
    auto marked = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(fonts, image), text)));
    if (marked != 0) {
      for (; marked != 0; marked &= marked - 1) {
        const int64_t j = q + std::countr_zero(marked);
        search.examine(base + j, data + j, available - j);
      }
      for (size_t sign = 0; sign < kSigns; ++sign) {
        active[sign] = search.found(sign) ? zero : ones;
      }
    }
  }
  uint64_t quarters[4];
  std::memcpy(quarters, &lanes, sizeof quarters);
  return {q, quarters[0] + quarters[1] + quarters[2] + quarters[3]};
}

Scanned scanBlocks(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                   Wanted& wanted) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? scanBlocksAvx2(data, base, count, available, wanted)
              : scanBlocksSse2(data, base, count, available, wanted);
}

#else

Scanned scanBlocks(const uint8_t*, int64_t, int64_t, int64_t, Wanted&) {
  return {0, 0};
}

#endif

// The whole of one chunk: the kernel, then offset by offset what it left. Gives the byte sum of
// the offsets looked at.
uint64_t scanChunk(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                   Wanted& wanted) {
  const Scanned blocks = scanBlocks(data, base, count, available, wanted);
  uint64_t sum = blocks.sum;
  for (int64_t q = blocks.end; q < count; ++q) {
    sum += data[q];
    if (wanted.signs.pending()) {
      wanted.signs.examine(base + q, data + q, available - q);
    }
    if (wanted.pairsWanted && (q - blocks.end) % 4 == 0 && q + 4 <= count &&
        std::memcmp(data + q, kReferenceMarker.data(), 4) == 0) {
      wanted.pairsWanted = !wanted.pairs.marker(base + q);
    }
  }
  return sum;
}

// The byte sum, sixteen bytes at a time.
uint64_t byteTotal(std::span<const uint8_t> bytes) {
  size_t at = 0;
  uint64_t total = 0;
#if defined(KELBO_X86)
  __m128i lanes = _mm_setzero_si128();
  for (; bytes.size() - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(block, _mm_setzero_si128()));
  }
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  total = halves[0] + halves[1];
#endif
  for (; at < bytes.size(); ++at) {
    total += bytes[at];
  }
  return total;
}

}  // namespace

uint8_t surveyFirmware(PackageReader& package, int32_t fwStart, std::span<const uint8_t> summed,
                       OutputFile* copy) {
  const std::span<const uint8_t> bytes = package.bytes();
  const auto size = static_cast<int64_t>(bytes.size());
  const int64_t first = std::clamp<int64_t>(fwStart, 0, size);
  const int64_t sumEnd = first + static_cast<int64_t>(summed.size());
  SignSearch search(bytes, fwStart);
  ReferencePairScan pairs;
  uint64_t total = 0;
  // Every sign is at most 12 bytes long, so 16 bytes after a chunk complete any match in it.
  constexpr size_t kLookahead = 16;
  Wanted wanted{search, pairs, fwStart >= 0};
  package.readChunks(
      first, size, kLookahead, [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
        const auto count = static_cast<int64_t>(body);
        const uint64_t sum =
            scanChunk(chunk.data(), at, count, static_cast<int64_t>(chunk.size()), wanted);
        // Only the image's own bytes count; a chunk reaches past it at most once.
        const int64_t inImage = std::clamp<int64_t>(sumEnd - at, 0, count);
        const std::span<const uint8_t> image = chunk.first(static_cast<size_t>(inImage));
        total += inImage == count ? sum : byteTotal(image);
        if (copy != nullptr) {
          copy->write(image);
        }
        // On while some of the sum, a sign or the pair is still wanted.
        return at + count < sumEnd || search.pending() || wanted.pairsWanted;
      });
  for (const Sign& sign : search.signs()) {
    package.rememberMatch(sign.pattern, sign.start, sign.match);
  }
  if (fwStart >= 0 && fwStart < size) {
    package.rememberAnswer(kReferencePairQuestion, fwStart, size, pairs.pair().value_or(-1));
  }
  return static_cast<uint8_t>(total);
}

}  // namespace kelbo
