// The font scan: every font header after the firmware image's first byte.
#pragma once

#include <array>
#include <cstdint>

#include "io/run_io.h"

namespace kelbo {

inline constexpr uint32_t kMaxFontLength = 0x8000;
// The first bytes of a font header, and of an old-style one.
inline constexpr std::array<uint8_t, 3> kFontSign{0x24, 0x00, 0x00};
inline constexpr std::array<uint8_t, 3> kOldFontSign{0x20, 0x00, 0x00};

// Looks for font signs (and, in old font mode, old font signs) from fwStart + 1 on, prints
// each candidate and the properties of each accepted font, and writes font%03d.bin files.
void scanFonts(RunIo& io, int32_t fwStart, int32_t addrDelta, bool oldFontMode);

}  // namespace kelbo
