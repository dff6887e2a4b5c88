// The byte-pattern search over the package.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "io/package_reader.h"
#include "io/pattern_filter.h"

namespace kelbo {

inline constexpr int32_t kMaxPatternLength = 512;

// The offsets q >= `from` at which the package holds `pattern` and q + length <= N - 1: a
// match that ends on the package's last byte does not count. The one rule of where a match
// may stand, for every search of the package.
inline int64_t lastMatchOffset(int64_t packageSize, size_t patternLength) {
  return packageSize - static_cast<int64_t>(patternLength) - 1;
}

// The walk over the matches q >= `from` (>= 0), a block of PatternFilter::kBlock offsets at a
// time: calls visitBlock(base, at, available, mask) for every block that holds a match, in
// increasing order, until it returns false. Bit j of `mask` marks a whole match at base + j;
// `at` points at base, and `available` >= kBlock + max(length, lookahead) bytes can be read
// there (fewer only where the package ends). Reads the package once from `from`, a chunk at a
// time; the cost is in proportion to the bytes between `from` and where the walk stops.
template <typename VisitBlock>
void forEachMatchBlock(const PackageReader& package, std::span<const uint8_t> pattern, int64_t from,
                       size_t lookahead, VisitBlock visitBlock) {
  const int64_t last = lastMatchOffset(package.size(), pattern.size());
  if (from < 0 || pattern.empty() || from > last) {
    return;
  }
  constexpr auto kBlock = static_cast<int64_t>(PatternFilter::kBlock);
  const PatternFilter filter(pattern);
  const auto length = static_cast<int64_t>(pattern.size());
  const size_t reach =
      std::max({pattern.size(), lookahead, PatternFilter::kBlock + filter.reach()}) +
      PatternFilter::kBlock;
  const auto blockReach = static_cast<int64_t>(PatternFilter::kBlock + filter.reach());
  package.readChunks(
      from, last + 1, reach, [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
        const uint8_t* data = chunk.data();
        const auto size = static_cast<int64_t>(chunk.size());
        const auto end = static_cast<int64_t>(body);
        for (int64_t j = 0; j < end; j += kBlock) {
          uint32_t mask = 0;
          if (j + blockReach <= size) {
            mask = filter.candidates(data + j);
          } else {
            // Near the package's end: each offset whose whole match can still be read.
            for (int64_t k = 0; k < kBlock && j + k + length <= size; ++k) {
              if (filter.candidate(data + j + k)) {
                mask |= uint32_t{1} << k;
              }
            }
          }
          if (end - j < kBlock) {
            mask &= (uint32_t{1} << (end - j)) - 1;  // offsets of the next chunk wait for it
          }
          if (!filter.exact()) {
            for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
              const int64_t q = j + std::countr_zero(rest);
              if (q + length > size || std::memcmp(data + q, pattern.data(), pattern.size()) != 0) {
                mask &= ~(uint32_t{1} << (q - j));
              }
            }
          }
          if (mask != 0 && !visitBlock(at + j, data + j, size - j, mask)) {
            return false;
          }
        }
        return true;
      });
}

// Calls visit(q, at, available) for every match q >= `from` (>= 0) in increasing order, where
// `at` points at the match and `available` >= max(length, lookahead) bytes can be read there
// (fewer only where the package ends), until `visit` returns false. Gives the last match
// visited, or -1.
template <typename Visit>
int64_t forEachMatch(const PackageReader& package, std::span<const uint8_t> pattern, int64_t from,
                     size_t lookahead, Visit visit) {
  int64_t lastMatch = -1;
  forEachMatchBlock(package, pattern, from, lookahead,
                    [&](int64_t base, const uint8_t* at, int64_t available, uint32_t mask) {
                      for (; mask != 0; mask &= mask - 1) {
                        const int j = std::countr_zero(mask);
                        lastMatch = base + j;
                        if (!visit(base + j, at + j, static_cast<size_t>(available - j))) {
                          return false;
                        }
                      }
                      return true;
                    });
  return lastMatch;
}

// The lowest offset q >= start at which the package holds `pattern` with q + length <= N - 1,
// or -1. A negative start, a start at or past the end, or a pattern of 0 or more than 512
// bytes gives -1.
int32_t findPattern(const PackageReader& package, std::span<const uint8_t> pattern, int32_t start);

}  // namespace kelbo
