// The image reference table walk: every image it leads to becomes an ILBM file.
#pragma once

#include <cstdint>

#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/layout.h"

namespace kelbo {

// Takes the image sign from the survey of the firmware image, finds the table entry that
// points at its descriptor, then reports one image%03d.lbm per entry until an entry or a pixel
// address fails its test. False when the sink stopped.
bool extractImages(const PackageReader& package, const FirmwareSurvey& survey, int32_t fileSize,
                   int32_t addrDelta, LayoutSink& sink);

}  // namespace kelbo
