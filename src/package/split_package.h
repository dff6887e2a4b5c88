// The package header, its two segment records and the four fixed regions.
#pragma once

#include <cstdint>
#include <optional>

#include "io/run_io.h"

namespace kelbo {

inline constexpr int32_t kHeaderRegionSize = 60;  // the 45-byte header and the first record
inline constexpr int32_t kBootSegmentSize = 0x4000;

// Checks the magic and both segment records and writes header.bin, loader.bin, bootseg.bin and
// fw_all.bin. Gives fwStart, or nothing when the package was rejected ("Invalid magic",
// "Size's Mismatch" printed).
std::optional<int32_t> splitPackage(RunIo& io);

}  // namespace kelbo
