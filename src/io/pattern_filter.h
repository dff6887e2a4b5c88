// A quick filter for a byte pattern: 32 positions at a time, it marks those where the pattern's
// first byte and one more of its bytes stand (all three bytes of a 3-byte pattern). Only the
// marked positions need a full compare, and none does when the filter is exact.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelbo {

// Bit j set when the four bytes at[j] to at[j + 3] (j from 0 to 31) hold `word`, lowest byte
// first. Reads at[0] up to at[34].
inline uint32_t wordPositions(const uint8_t* at, uint32_t word) {
#if defined(__SSE2__)
  uint32_t mask = ~uint32_t{0};
  for (int half = 0; half < 2; ++half) {
    __m128i same = _mm_set1_epi8(-1);
    for (int byte = 0; byte < 4; ++byte) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * half + byte));
      const __m128i wanted = _mm_set1_epi8(static_cast<char>(word >> (8 * byte)));
      same = _mm_and_si128(same, _mm_cmpeq_epi8(bytes, wanted));
    }
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(same));
    mask &= half == 0 ? bits | 0xFFFF0000u : (bits << 16) | 0xFFFFu;
  }
  return mask;
#else
  uint32_t mask = 0;
  for (int j = 0; j < 32; ++j) {
    const uint32_t here = static_cast<uint32_t>(at[j]) | static_cast<uint32_t>(at[j + 1]) << 8 |
                          static_cast<uint32_t>(at[j + 2]) << 16 |
                          static_cast<uint32_t>(at[j + 3]) << 24;
    if (here == word) {
      mask |= uint32_t{1} << j;
    }
  }
  return mask;
#endif
}

class PatternFilter {
 public:
  // Positions covered by one call of candidates().
  static constexpr size_t kBlock = 32;

  explicit PatternFilter(std::span<const uint8_t> pattern)
      : first_(pattern.empty() ? 0 : pattern[0]) {
    // The second byte tested: the last one that is neither 00 nor FF nor the first byte, as
    // those are common in firmware; the pattern's last byte when there is none.
    if (pattern.size() > 1) {
      otherOffset_ = pattern.size() - 1;
      for (size_t i = pattern.size() - 1; i > 0; --i) {
        if (pattern[i] != 0x00 && pattern[i] != 0xFF && pattern[i] != first_) {
          otherOffset_ = i;
          break;
        }
      }
      other_ = pattern[otherOffset_];
    } else {
      other_ = first_;
    }
    third_ = first_;
    if (pattern.size() == 3) {
      thirdOffset_ = otherOffset_ == 1 ? 2 : 1;
      third_ = pattern[thirdOffset_];
    }
    exact_ = pattern.size() <= 3;
  }

  // True when a marked position always holds the whole pattern.
  bool exact() const { return exact_; }

  // Bytes that must be readable from a block's first position: kBlock + reach().
  size_t reach() const { return std::max(otherOffset_, thirdOffset_); }

  // Bit j set when position j (0 to 31) of `at` holds the bytes tested. Reads
  // at[0] up to at[kBlock - 1 + reach()].
  uint32_t candidates(const uint8_t* at) const {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
    const __m128i other = _mm_set1_epi8(static_cast<char>(other_));
    const uint8_t* second = at + otherOffset_;
    const auto load = [](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i low =
        _mm_and_si128(_mm_cmpeq_epi8(load(at), first), _mm_cmpeq_epi8(load(second), other));
    const __m128i high = _mm_and_si128(_mm_cmpeq_epi8(load(at + 16), first),
                                       _mm_cmpeq_epi8(load(second + 16), other));
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(low)) |
                    (static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16);
    if (thirdOffset_ != 0 && mask != 0) {
      const __m128i third = _mm_set1_epi8(static_cast<char>(third_));
      const uint8_t* at3 = at + thirdOffset_;
      mask &=
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at3), third))) |
          (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at3 + 16), third))) << 16);
    }
    return mask;
#else
    uint32_t mask = 0;
    for (size_t j = 0; j < kBlock; ++j) {
      if (candidate(at + j)) {
        mask |= uint32_t{1} << j;
      }
    }
    return mask;
#endif
  }

  // The same test for one position.
  bool candidate(const uint8_t* at) const {
    return at[0] == first_ && at[otherOffset_] == other_ && at[thirdOffset_] == third_;
  }

 private:
  uint8_t first_;
  uint8_t other_ = 0;
  size_t otherOffset_ = 0;
  uint8_t third_ = 0;
  size_t thirdOffset_ = 0;  // 0: no third byte tested (the first byte stands in for it)
  bool exact_ = false;
};

}  // namespace kelbo
