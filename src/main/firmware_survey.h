// One pass over the firmware image that also writes fw_all.bin: the byte sum that its checksum
// needs, and the first match of every signature that the later phases search for from the
// image's start. The matches are remembered in the package, so those searches cost nothing.
#pragma once

#include <cstdint>
#include <span>

#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

// Gives the byte sum of `summed`, which must be the bytes of the package from `fwStart` on (all
// of them or fewer). Remembers in `package` the first match of the string sign and of the image
// sign at or after fwStart, and of the font sign and the old font sign at or after fwStart + 1.
// With `copy`, the bytes of `summed` are written to it as they are read, each chunk while it is
// still in the cache.
uint8_t surveyFirmware(PackageReader& package, int32_t fwStart, std::span<const uint8_t> summed,
                       OutputFile* copy = nullptr);

}  // namespace kelbo
