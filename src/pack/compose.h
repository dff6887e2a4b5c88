// The new package: the original's bytes with every change applied and the firmware image's
// checksum byte set, written a block at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "pack/change_set.h"

namespace kelbo {

// The firmware image's bytes [start, last] in the package; the byte at `last` is set so that
// all of them add up to 0 modulo 256.
struct ChecksumRange {
  int64_t start = 0;
  int64_t last = 0;
};

struct ChecksumChange {
  uint8_t before = 0;  // the original package's byte
  uint8_t after = 0;   // the byte in the new package
};

struct Composed {
  std::optional<ChecksumChange> checksum;  // when a checksum range was given
  // The original package file ended before its size: it changed during the run.
  bool originalShortened = false;
  // A change set whose file could not be read again (its index in `changes`), and why.
  std::optional<size_t> failedSet;
  std::string error;

  bool ok() const { return !originalShortened && !failedSet; }
};

// Writes the new package to `out` (none: nothing is written). The original's bytes are read
// from its file (from memory for a package held there), a block at a time, into the block that
// is written; the checksum byte is computed from the very bytes written before it, whatever
// happens to the file meanwhile. Memory: a few blocks, whatever the changes.
// `written`, when given, is told the bytes written so far after each block.
Composed composePackage(const PackageReader& package, const std::vector<const ChangeSet*>& changes,
                        std::optional<ChecksumRange> checksum, OutputFile* out,
                        const std::function<void(int64_t)>& written = {});

}  // namespace kelbo
