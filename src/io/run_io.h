// What every phase works with: the package, the extraction log and standard output.
#pragma once

#include <vector>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/logged_piece.h"
#include "io/package_reader.h"

namespace kelbo {

struct RunIo {
  PackageReader& package;
  ExtractionLog& log;
  Console& console;
  // Set for a run that writes no file: each piece is listed here instead of written.
  std::vector<LoggedPiece>* listing = nullptr;
};

}  // namespace kelbo
