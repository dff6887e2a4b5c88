// One run of kelbo over the command line's package, from the usage check to the exit status.
#pragma once

#include <string>
#include <vector>

#include "io/console.h"
#include "io/logged_piece.h"
#include "io/package_reader.h"

namespace kelbo {

// `args` are the command-line arguments after the program's name. Returns the exit status:
// 0, kSeekFailureStatus (2) after a failed seek, or kLogFailureStatus (-1, the process ends
// with 255) when writing or closing extract.log reports an error.
int run(const std::vector<std::string>& args, Console& console);

// What a run over `package` writes, without writing it: every phase runs as in run(), but no
// file is created and nothing is printed.
struct PieceListing {
  int status = 0;                   // the status the run would end with (0 or 2)
  std::vector<LoggedPiece> pieces;  // in the order of extract.log
  std::string log;                  // extract.log's whole text
};
PieceListing listPieces(PackageReader& package, bool oldFontMode);

}  // namespace kelbo
