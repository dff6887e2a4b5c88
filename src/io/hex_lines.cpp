#include "io/hex_lines.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelbo {

char* writeHex8Lines(char* at, std::string_view before, std::span<const int32_t> values,
                     std::string_view after) {
  const size_t length = before.size() + 8 + after.size();
  if (length > kHex8LineSlack) {
    for (const int32_t value : values) {
      std::memcpy(at, before.data(), before.size());
      writeHex8(at + before.size(), static_cast<uint32_t>(value));
      std::memcpy(at + before.size() + 8, after.data(), after.size());
      at += length;
    }
    return at;
  }
  // Each line is the whole template copied at once and its digits written over; the template's
  // tail past the line is overwritten by the next line, or lies in the slack.
  std::array<char, kHex8LineSlack> line{};
  std::memcpy(line.data(), before.data(), before.size());
  std::memcpy(line.data() + before.size() + 8, after.data(), after.size());
  const size_t count = values.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Four values at a time: their bytes, most significant first, spread to one nibble a byte and
  // turned into digits in two vectors.
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), letters);
  };
  for (; i + 4 <= count; i += 4) {
    const auto word = [&](size_t k) {
      return static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(values[i + k])));
    };
    const __m128i bytes = _mm_set_epi32(word(3), word(2), word(1), word(0));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i low = _mm_and_si128(bytes, nibble);
    alignas(16) char text[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(text), digits(_mm_unpacklo_epi8(high, low)));
    _mm_store_si128(reinterpret_cast<__m128i*>(text + 16), digits(_mm_unpackhi_epi8(high, low)));
    for (size_t k = 0; k < 4; ++k) {
      std::memcpy(at, line.data(), kHex8LineSlack);
      std::memcpy(at + before.size(), text + 8 * k, 8);
      at += length;
    }
  }
#endif
  for (; i < count; ++i) {
    std::memcpy(at, line.data(), kHex8LineSlack);
    writeHex8(at + before.size(), static_cast<uint32_t>(values[i]));
    at += length;
  }
  return at;
}

}  // namespace kelbo
