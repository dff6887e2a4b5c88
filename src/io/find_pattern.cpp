#include "io/find_pattern.h"

#include <algorithm>
#include <cstring>

namespace kelbo {

int32_t findPattern(const PackageReader& package, std::span<const uint8_t> pattern, int32_t start) {
  const int64_t from = start == -1 ? package.tell() : start;
  const auto length = static_cast<int64_t>(pattern.size());
  const int64_t size = package.size();
  if (from < 0 || length < 1 || length > kMaxPatternLength) {
    return -1;
  }
  // Offsets tried: from up to size - length - 1.
  const int64_t last = size - length - 1;
  if (from > last) {
    return -1;
  }
  const uint8_t* base = package.bytes().data();
  const uint8_t* cursor = base + from;
  const uint8_t* const end = base + last + 1;  // one past the last offset tried
  const uint8_t first = pattern[0];
  while (cursor < end) {
    const auto* hit =
        static_cast<const uint8_t*>(std::memchr(cursor, first, static_cast<size_t>(end - cursor)));
    if (hit == nullptr) {
      return -1;
    }
    if (std::equal(pattern.begin() + 1, pattern.end(), hit + 1)) {
      return static_cast<int32_t>(hit - base);
    }
    cursor = hit + 1;
  }
  return -1;
}

}  // namespace kelbo
