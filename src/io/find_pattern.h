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

// Calls visit(q, at, available) for every match q >= `from` (>= 0) in increasing order, where
// `at` points at the match and `available` >= max(length, lookahead) bytes can be read there
// (fewer only where the package ends), until `visit` returns false. Gives the last match
// visited, or -1. Reads the package once from `from`, a chunk at a time; the cost is in
// proportion to the bytes between `from` and where the walk stops.
template <typename Visit>
int64_t forEachMatch(const PackageReader& package, std::span<const uint8_t> pattern, int64_t from,
                     size_t lookahead, Visit visit) {
  const int64_t last = lastMatchOffset(package.size(), pattern.size());
  if (from < 0 || pattern.empty() || from > last) {
    return -1;
  }
  const PatternFilter filter(pattern);
  const size_t reach =
      std::max({pattern.size(), lookahead, PatternFilter::kBlock + filter.reach()});
  int64_t lastMatch = -1;
  const auto matchesAt = [&](const uint8_t* p) {
    return std::memcmp(p, pattern.data(), pattern.size()) == 0;
  };
  package.readChunks(
      from, last + 1, reach, [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
        const uint8_t* data = chunk.data();
        const auto size = static_cast<int64_t>(chunk.size());
        const auto end = static_cast<int64_t>(body);
        const auto blockReach = static_cast<int64_t>(PatternFilter::kBlock + filter.reach());
        const auto offer = [&](int64_t j) {
          if (j + static_cast<int64_t>(pattern.size()) > size ||
              !(filter.exact() || matchesAt(data + j))) {
            return true;
          }
          lastMatch = at + j;
          return visit(at + j, data + j, static_cast<size_t>(size - j));
        };
        int64_t j = 0;
        for (; j < end && j + blockReach <= size; j += PatternFilter::kBlock) {
          for (uint32_t mask = filter.candidates(data + j); mask != 0; mask &= mask - 1) {
            const int64_t q = j + std::countr_zero(mask);
            if (q < end && !offer(q)) {
              return false;
            }
          }
        }
        for (; j < end; ++j) {
          if (j + static_cast<int64_t>(pattern.size()) <= size && filter.candidate(data + j) &&
              !offer(j)) {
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
