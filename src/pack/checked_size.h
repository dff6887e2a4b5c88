// Sizes computed from fields of a file, where every sum and product must not overflow.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace kelbo {

// The product of `factors`; nothing when it does not fit 64 bits.
inline std::optional<uint64_t> checkedProduct(std::initializer_list<uint64_t> factors) {
  uint64_t product = 1;
  for (const uint64_t factor : factors) {
    if (__builtin_mul_overflow(product, factor, &product)) {
      return std::nullopt;
    }
  }
  return product;
}

}  // namespace kelbo
