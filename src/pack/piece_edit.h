// What one unpacked file contributes to the new package.
#pragma once

#include <string>

#include "pack/change_set.h"

namespace kelbo {

struct PieceEdit {
  std::string file;     // the file the change came from, as the report and problems name it
  std::string name;     // the piece's name in extract.log
  int32_t pos = 0;      // the piece's package offset
  ChangeSet changes;    // the bytes that differ from the package
  std::string summary;  // what changed, for the report: strings, pixels or bytes
};

}  // namespace kelbo
