// The new package: the original's bytes with every change applied and the firmware image's
// checksum byte set, written a block at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "pack/change_set.h"

namespace kelbo {

// The firmware image's bytes [start, last] in the package; the byte at `last` is set so that
// all of them add up to 0 modulo 256. `originalSum` is the sum of the original's bytes
// [start, last).
struct ChecksumRange {
  int64_t start = 0;
  int64_t last = 0;
  uint8_t originalSum = 0;
};

struct ChecksumChange {
  uint8_t before = 0;  // the original package's byte
  uint8_t after = 0;   // the byte in the new package
};

// Writes the new package to `out` (none: nothing is written); blocks that no change touches
// are copied from the package file by the kernel where it can. Gives the checksum byte when
// `checksum` names one.
std::optional<ChecksumChange> composePackage(const PackageReader& package,
                                             const std::vector<const ChangeSet*>& changes,
                                             std::optional<ChecksumRange> checksum,
                                             OutputFile* out);

}  // namespace kelbo
