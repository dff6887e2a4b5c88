// The bytes of a package held in memory, as the listing and the JSON document read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "main/run_outcome.h"

namespace kelbo::test {

// A PackageBytes over `bytes`, which must outlive it.
inline PackageBytes packageBytesOf(std::span<const uint8_t> bytes) {
  return [bytes](int64_t pos, std::span<uint8_t> into) -> size_t {
    if (pos < 0 || pos >= static_cast<int64_t>(bytes.size())) {
      return 0;
    }
    const size_t got = std::min(into.size(), bytes.size() - static_cast<size_t>(pos));
    std::memcpy(into.data(), bytes.data() + pos, got);
    return got;
  };
}

}  // namespace kelbo::test
