/*
 * Finds the first match by running the shared match walk with a visitor that stops at its first
 * call, so the walk returns that offset or -1.
 */
#include "io/find_pattern.h"

namespace kelbo {

int32_t findPattern(const PackageReader& package, std::span<const uint8_t> pattern, int32_t start) {
  const auto length = static_cast<int64_t>(pattern.size());
  if (start < 0 || length < 1 || length > kMaxPatternLength) {
    return -1;
  }
  return static_cast<int32_t>(
      forEachMatch(package, pattern, start, 0, [](int64_t, const uint8_t*, size_t) {
        return false;  // the first match is the answer
      }));
}

}  // namespace kelbo
