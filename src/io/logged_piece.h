// One piece of the package as extract.log lists it, with the form it was written in.
#pragma once

#include <cstdint>
#include <string>

namespace kelbo {

enum class ExtractKind { RAW = 0, TEXT = 1, IMAGE = 2 };

struct LoggedPiece {
  std::string name;
  int32_t pos = 0;
  int32_t count = 0;
  ExtractKind kind = ExtractKind::RAW;
};

}  // namespace kelbo
