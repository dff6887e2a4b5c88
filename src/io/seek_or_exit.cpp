/*
 * Throws SeekFailure carrying the position when the package cannot seek there.
 */
#include "io/seek_or_exit.h"

namespace kelbo {

void seekOrExit(PackageReader& package, int32_t pos) {
  if (!package.seek(pos)) {
    throw SeekFailure{pos};
  }
}

}  // namespace kelbo
