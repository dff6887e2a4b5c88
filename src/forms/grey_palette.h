// The palette of the written pictures: every entry a grey, chosen by the depth.
#pragma once

#include <cstdint>

namespace kelbo {

// Grey level of palette entry `i` of the 2^`depth` entries at `depth` (up to 30): black and
// white for depth 1, even grey steps for depths 2 (0x55 apart) and 4 (0x11 apart), and for
// every other depth black and white alternating so that the last entry is white.
constexpr uint8_t paletteGrey(unsigned depth, uint32_t i) {
  switch (depth) {
    case 1:
      return i == 0 ? 0x00 : 0xFF;
    case 2:
      return static_cast<uint8_t>(0x55 * i);
    case 4:
      return static_cast<uint8_t>(0x11 * i);
    default:
      return ((uint32_t{1} << depth) - 1 - i) % 2 == 1 ? 0x00 : 0xFF;
  }
}

// The step between neighbouring greys of the depths held in full (1, 2 and 4): entry i is
// i times this.
constexpr uint32_t paletteStep(unsigned depth) {
  return 0xFF / ((uint32_t{1} << depth) - 1);
}

}  // namespace kelbo
