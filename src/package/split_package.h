// The package header, its two segment records and the four fixed regions.
#pragma once

#include <cstdint>
#include <optional>

#include "io/run_io.h"
#include "package/firmware_pass.h"

namespace kelbo {

inline constexpr int32_t kFirstRecordOffset = 45;  // behind the 45-byte header
inline constexpr int32_t kHeaderRegionSize = 60;   // the 45-byte header and the first record
inline constexpr int32_t kBootSegmentSize = 0x4000;

struct SplitResult {
  int32_t fwStart = 0;
  // What the pass that wrote fw_all.bin found in the image; nothing when the file could not
  // be created, and the later phases search for themselves.
  std::optional<FirmwareSurvey> survey;
};

// Checks the magic and both segment records and writes header.bin, loader.bin, bootseg.bin and
// fw_all.bin. Gives fwStart, or nothing when the package was rejected ("Invalid magic",
// "Size's Mismatch" printed).
std::optional<SplitResult> splitPackage(RunIo& io);

}  // namespace kelbo
