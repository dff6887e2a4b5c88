// Arbitrary bytes through the language file decoder, for the fuzz target: the input is split
// into an original segment, a logged count and a file, the file is decoded, and what must hold
// for every input is checked. A broken rule aborts the process with a message on standard error.
#pragma once

#include <cstdint>
#include <span>

namespace kelbo {

// Input layout: byte 0 chooses the count (low two bits 0 or 1: the segment's size; 2: 0 with no
// segment; 3: a negative count, the higher bits choosing which, 63 giving the lowest), bytes 1
// and 2 the segment's length (little-endian, cut to what follows), then the segment, then the
// file. Shorter inputs are a file alone with no segment and a count of 0.
void probeLanguageFile(std::span<const uint8_t> input);

}  // namespace kelbo
