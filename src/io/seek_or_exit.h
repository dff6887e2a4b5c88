// Positioning that ends the run when it fails.
#pragma once

#include <cstdint>

#include "io/package_reader.h"

namespace kelbo {

// Thrown by seekOrExit; the run catches it, prints "fseek Error at pos %lXh\n", flushes what
// was written and ends with status 2. Nothing else catches it.
struct SeekFailure {
  int32_t pos;
};

inline constexpr int kSeekFailureStatus = 2;
// What the run gives when writing or closing extract.log failed; the process ends with 255.
inline constexpr int kLogFailureStatus = -1;

// Positions the package at `pos`; a negative `pos` ends the run with status 2.
inline void seekOrExit(PackageReader& package, int32_t pos) {
  if (!package.seek(pos)) {
    throw SeekFailure{pos};
  }
}

}  // namespace kelbo
