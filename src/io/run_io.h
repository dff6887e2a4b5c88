// What every phase works with: the package, the extraction log and standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "io/pending_copy.h"

namespace kelbo {

struct RunIo {
  PackageReader& package;
  ExtractionLog& log;
  Console& console;
  // Sums the firmware image for its checksum while it is copied, and may look at the package
  // meanwhile; given the image's offset and its bytes in the package. Unset: a plain sum.
  std::function<uint8_t(int32_t pos, std::span<const uint8_t> image)> sumFirmwareImage = {};
  // A large firmware image's file, copied on a helper thread while the later phases run; it is
  // completed when the run ends.
  PendingCopy imageCopy = {};
};

}  // namespace kelbo
