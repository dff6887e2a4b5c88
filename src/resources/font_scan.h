// The font scan: every font header after the firmware image's first byte.
#pragma once

#include <cstdint>

#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/layout.h"

namespace kelbo {

// Looks for font signs (and, in old font mode, old font signs) from fwStart + 1 on, reports
// each candidate and the properties of each accepted font, and a font%03d.bin piece for it. The
// survey of the image at fwStart tells where each sign first stands. False when the sink
// stopped.
bool scanFonts(const PackageReader& package, const FirmwareSurvey& survey, int32_t addrDelta,
               bool oldFontMode, LayoutSink& sink);

}  // namespace kelbo
