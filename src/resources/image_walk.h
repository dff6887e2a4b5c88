// The image reference table walk: every image it leads to becomes an ILBM file.
#pragma once

#include <cstdint>

#include "io/run_io.h"
#include "package/firmware_pass.h"

namespace kelbo {

// Finds the image sign (taken from the survey of the image at fwStart when there is one) and
// the table entry that points at its descriptor, then writes one image%03d.lbm per entry until
// an entry or a pixel address fails its test.
void extractImages(RunIo& io, int32_t fwStart, int32_t fileSize, int32_t addrDelta,
                   const FirmwareSurvey* survey = nullptr);

}  // namespace kelbo
