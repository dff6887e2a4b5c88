// The offsets that a mask of 32 block positions marks: base + j for every bit j set, lowest
// first. A package dense with candidates marks most positions of most blocks, so the offsets of
// a block are written 16 at a time where the processor can (AVX-512).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelbo {

// Writes base + j for every bit j of `mask` at `out`, which has room for 32; gives how many.
size_t writeBitOffsets(int32_t base, uint32_t mask, int32_t* out);

// The same, a bit at a time: the rule the fast path keeps.
size_t writeBitOffsetsPlain(int32_t base, uint32_t mask, int32_t* out);

}  // namespace kelbo
