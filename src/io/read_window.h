// Small reads that mostly move forward through one region, served from a block of the package
// read at a time: the image table's entries, and the descriptors they lead to, which a table
// of tens of thousands of images would otherwise read one system call each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/package_reader.h"

namespace kelbo {

class ReadWindow {
 public:
  explicit ReadWindow(const PackageReader& package) : package_(package) {}

  // The `count` bytes at `pos`, fewer where the package ends (none before its start); valid
  // until the next call.
  std::span<const uint8_t> bytesAt(int64_t pos, size_t count) {
    const auto held = static_cast<int64_t>(block_.size());
    if (block_.empty() || pos < start_ || pos - start_ > held ||
        count > static_cast<size_t>(held - (pos - start_))) {
      start_ = pos;
      block_ = package_.bytesAt(pos, std::max(count, kBlock));
    }
    const auto from = static_cast<size_t>(pos - start_);
    return std::span<const uint8_t>(block_).subspan(from, std::min(count, block_.size() - from));
  }

 private:
  static constexpr size_t kBlock = 4096;
  const PackageReader& package_;
  int64_t start_ = 0;
  std::vector<uint8_t> block_;
};

}  // namespace kelbo
