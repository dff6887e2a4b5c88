// 32-bit package arithmetic. Offsets, sizes and firmware addresses are 32-bit values that
// wrap modulo 2^32; sums are taken unsigned and then read back as signed.
#pragma once

#include <array>
#include <cstdint>

namespace kelbo {

inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The 32-bit pattern of a value, as every hex field in messages and in the log shows it.
inline unsigned hex32(int32_t v) {
  return static_cast<uint32_t>(v);
}

inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t loadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The four bytes of a 32-bit value, lowest first, as the firmware stores its addresses.
inline std::array<uint8_t, 4> le32Bytes(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

}  // namespace kelbo
