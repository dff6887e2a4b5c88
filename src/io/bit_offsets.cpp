/*
 * Lists the positions of the set bits of a 32-bit mask, each added to base, lowest first. It uses
 * either a loop that clears one bit per pass or, on x86 with 512-bit vectors, two masked
 * compress-stores. writeBitOffsets picks the path on its first call and keeps it for every later
 * call.
 */
#include "io/bit_offsets.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "io/vector_width.h"

namespace kelbo {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Each half of the mask picks its positions out of 16 offsets in one instruction.
__attribute__((target("avx512f"))) size_t writeBitOffsetsWide(int32_t base, uint32_t mask,
                                                              int32_t* out) {
  // The lanes hold base through base+15; the high half uses the same lanes plus 16.
  const __m512i positions =
      _mm512_add_epi32(_mm512_set1_epi32(base),
                       _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const auto low = static_cast<__mmask16>(mask);
  const auto high = static_cast<__mmask16>(mask >> 16);
  _mm512_mask_compressstoreu_epi32(out, low, positions);
  const size_t lowCount = static_cast<size_t>(std::popcount(mask & 0xFFFFu));
  // The high half's offsets start right after the low half's: mask 0x00030005 gives base and
  // base+2, then base+16 and base+17 at out[2].
  _mm512_mask_compressstoreu_epi32(out + lowCount, high,
                                   _mm512_add_epi32(positions, _mm512_set1_epi32(16)));
  return static_cast<size_t>(std::popcount(mask));
}
#endif

}  // namespace

size_t writeBitOffsetsPlain(int32_t base, uint32_t mask, int32_t* out) {
  size_t count = 0;
  // mask &= mask - 1 clears the lowest set bit, so each pass takes the next offset.
  for (; mask != 0; mask &= mask - 1) {
    out[count++] = base + std::countr_zero(mask);
  }
  return count;
}

size_t writeBitOffsets(int32_t base, uint32_t mask, int32_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  // The static is set once, thread-safely, on the first call.
  static const bool wide = vectorWidth() == VectorWidth::k64;
  if (wide) {
    return writeBitOffsetsWide(base, mask, out);
  }
#endif
  return writeBitOffsetsPlain(base, mask, out);
}

}  // namespace kelbo
