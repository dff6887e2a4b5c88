// The font scan: every font header after the firmware image's first byte.
#pragma once

#include <cstdint>

#include "io/run_io.h"
#include "package/firmware_pass.h"

namespace kelbo {

inline constexpr uint32_t kMaxFontLength = 0x8000;

// Looks for font signs (and, in old font mode, old font signs) from fwStart + 1 on, prints
// each candidate and the properties of each accepted font, and writes font%03d.bin files. The
// survey of the image at fwStart, when given, tells where each sign first stands.
void scanFonts(RunIo& io, int32_t fwStart, int32_t addrDelta, bool oldFontMode,
               const FirmwareSurvey* survey = nullptr);

}  // namespace kelbo
