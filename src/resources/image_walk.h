// The image reference table walk: every image it leads to becomes an ILBM file.
#pragma once

#include <array>
#include <cstdint>

#include "io/run_io.h"

namespace kelbo {

// Bytes 4 to 11 of one known descriptor: 11 by 11 pixels, depth 2.
inline constexpr std::array<uint8_t, 8> kImageSign{0x0B, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x03, 0x00};

// Finds the image sign and the table entry that points at its descriptor, then writes one
// image%03d.lbm per entry until an entry or a pixel address fails its test.
void extractImages(RunIo& io, int32_t fwStart, int32_t fileSize, int32_t addrDelta);

}  // namespace kelbo
