// The sum of bytes modulo 256, sixteen at a time in byte lanes that wrap as the sum does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kelbo {

inline uint8_t sumBytes(std::span<const uint8_t> bytes) {
  using Lanes = uint8_t __attribute__((vector_size(16)));
  Lanes lanes{};
  size_t at = 0;
  for (; bytes.size() - at >= sizeof(Lanes); at += sizeof(Lanes)) {
    Lanes block;
    std::memcpy(&block, bytes.data() + at, sizeof block);
    lanes += block;
  }
  uint8_t sum = 0;
  for (size_t lane = 0; lane < sizeof(Lanes); ++lane) {
    sum = static_cast<uint8_t>(sum + lanes[lane]);
  }
  for (; at < bytes.size(); ++at) {
    sum = static_cast<uint8_t>(sum + bytes[at]);
  }
  return sum;
}

}  // namespace kelbo
