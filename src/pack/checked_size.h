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

// The part of a declared length that the input can hold, where `room` bytes of it remain: a
// length read from a file is never trusted past what is there, so nothing is allocated for
// bytes that cannot come.
inline uint64_t heldLength(uint64_t declared, uint64_t room) {
  return declared < room ? declared : room;
}

}  // namespace kelbo
