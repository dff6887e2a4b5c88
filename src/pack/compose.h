// The new package: the original's bytes with every change applied and the firmware image's
// checksum byte set, produced a block at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pack/change_set.h"

namespace kelbo {

// The firmware image's bytes [start, last] in the package; the byte at `last` is set so that
// all of them add up to 0 modulo 256.
struct ChecksumRange {
  int64_t start = 0;
  int64_t last = 0;
};

struct ChecksumByte {
  uint8_t before = 0;  // the original package's byte
  uint8_t after = 0;   // the byte in the new package
};

// Hands the new package to `write` in order, a block at a time (`write` returns false to stop;
// it may be empty). Gives the checksum byte when `checksum` names one.
std::optional<ChecksumByte> composePackage(
    std::span<const uint8_t> package, const std::vector<const ChangeSet*>& changes,
    std::optional<ChecksumRange> checksum,
    const std::function<bool(std::span<const uint8_t>)>& write);

}  // namespace kelbo
