// What every phase works with: the package, the extraction log and standard output.
#pragma once

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"

namespace kelbo {

struct RunIo {
  PackageReader& package;
  ExtractionLog& log;
  Console& console;
};

}  // namespace kelbo
