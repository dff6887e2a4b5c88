// What every phase works with: the package, the extraction log and standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/logged_piece.h"
#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

struct RunIo {
  PackageReader& package;
  ExtractionLog& log;
  Console& console;
  // Writes the firmware image to `out` and gives its byte sum for the checksum, and may look at
  // the package meanwhile; given the image's offset and its bytes in the package. Unset: a
  // plain copy and sum.
  std::function<uint8_t(int32_t pos, std::span<const uint8_t> image, OutputFile& out)>
      copyFirmwareImage = {};
  // Set for a run that writes no file: each piece is listed here instead of written.
  std::vector<LoggedPiece>* listing = nullptr;
};

}  // namespace kelbo
