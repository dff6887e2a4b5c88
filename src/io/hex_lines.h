// The lines of a scan's candidates: a fixed text, a value as eight upper-case hex digits and
// another fixed text, written for millions of values without a call for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kelbo {

// Eight upper-case hex digits, the most significant first: each nibble is spread to a byte of
// its own and turned into its digit in all eight bytes at once.
inline void writeHex8(char* at, uint32_t value) {
  uint64_t x = value;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;  // nibble k in byte k, lowest first
  const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  x += 0x3030303030303030ull + letters * 7;  // '0' to '9', and 'A' to 'F' where above 9
  x = __builtin_bswap64(x);
  std::memcpy(at, &x, sizeof x);
}

// Room that writeHex8Lines may use past the lines it writes.
inline constexpr size_t kHex8LineSlack = 32;

// For every value, `before`, the value's 32-bit pattern as eight hex digits and `after`, at
// `at`, which has room for values.size() * (before.size() + 8 + after.size()) + kHex8LineSlack
// bytes. Gives the end of the lines.
char* writeHex8Lines(char* at, std::string_view before, std::span<const int32_t> values,
                     std::string_view after);

}  // namespace kelbo
