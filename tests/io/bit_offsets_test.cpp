// The offsets of a block's marked positions, written 16 at a time where the processor can,
// against the plain loop, on masks of every density and at bases up to the largest offset.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "io/bit_offsets.h"
#include "io/vector_width.h"

namespace kelbo {
namespace {

TEST(BitOffsets, AreThoseOfThePlainLoop) {
  if (vectorWidth() != VectorWidth::k64) {
    // writeBitOffsets is the plain loop itself here.
    GTEST_SKIP() << (processorHas(VectorWidth::k64)
                         ? "KELBO_VECTOR_WIDTH keeps the offsets to the plain loop"
                         : "the processor has no AVX-512: the 16-at-a-time offsets are untested");
  }
  std::mt19937 random(20261217);
  const uint32_t fixed[] = {0, 1, 0x80000000u, 0xFFFFu, 0xFFFF0000u, 0xFFFFFFFFu, 0x00010001u};
  for (int round = 0; round < 20000; ++round) {
    uint32_t mask = 0;
    if (round < static_cast<int>(std::size(fixed))) {
      mask = fixed[round];
    } else {
      // Sparse and dense masks alike: the AND or OR of a few random words.
      mask = static_cast<uint32_t>(random());
      for (unsigned k = random() % 4; k > 0; --k) {
        mask = round % 2 == 0 ? mask & static_cast<uint32_t>(random())
                              : mask | static_cast<uint32_t>(random());
      }
    }
    const auto base = static_cast<int32_t>(random() % (INT32_MAX - 31u));
    std::array<int32_t, 34> fast{};
    std::array<int32_t, 34> plain{};
    fast.fill(-7);
    plain.fill(-7);
    ASSERT_EQ(writeBitOffsets(base, mask, fast.data()),
              writeBitOffsetsPlain(base, mask, plain.data()))
        << std::hex << mask;
    ASSERT_EQ(fast, plain) << std::hex << mask << " at " << base;  // nothing written past them
  }
}

}  // namespace
}  // namespace kelbo
