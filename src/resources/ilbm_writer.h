// Converts one image from the display's column layout into an IFF FORM ILBM file.
#pragma once

#include <cstdint>

#include "io/console.h"
#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

inline constexpr int32_t kMaxPixelBytes = 0x4000;

// Reads `count` - 12 pixel bytes from the package's position, then the ImageDescriptor, and
// writes the whole picture to `out`. Returns 0, or -1 (nothing read, nothing written) when the
// pixel data is larger than 16,384 bytes, the descriptor is not wholly in the package, or the
// depth is 31 or more.
int32_t writeIlbm(PackageReader& package, OutputFile& out, int32_t count, Console& console);

}  // namespace kelbo
