#include "io/find_pattern.h"

#include "io/match_cursor.h"

namespace kelbo {

int32_t findPattern(const PackageReader& package, std::span<const uint8_t> pattern, int32_t start) {
  const int64_t from = start == -1 ? package.tell() : start;
  const auto length = static_cast<int64_t>(pattern.size());
  if (from < 0 || length < 1 || length > kMaxPatternLength) {
    return -1;
  }
  MatchCursor cursor(package, pattern);
  return static_cast<int32_t>(cursor.firstFrom(from));
}

}  // namespace kelbo
