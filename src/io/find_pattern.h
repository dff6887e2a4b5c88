// The byte-pattern search over the package.
#pragma once

#include <cstdint>
#include <span>

#include "io/package_reader.h"

namespace kelbo {

inline constexpr int32_t kMaxPatternLength = 512;

// The lowest offset q >= start at which the package holds `pattern` with q + length <= N - 1
// (a match that ends on the package's last byte is not reported), or -1. A `start` of -1
// searches from the reader's position; any other negative start, a start at or past the end,
// or a pattern of 0 or more than 512 bytes gives -1. The cost is in proportion to the bytes
// between `start` and the match.
int32_t findPattern(const PackageReader& package, std::span<const uint8_t> pattern, int32_t start);

}  // namespace kelbo
