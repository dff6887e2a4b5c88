// The 15-byte segment record that announces each of the package's two payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "io/wrap32.h"

namespace kelbo {

struct SegmentRecord {
  static constexpr int kSize = 15;

  uint32_t blockSize = 0;   // bytes 0-3
  int32_t payloadSize = 0;  // bytes 11-14

  static std::optional<SegmentRecord> parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize) {
      return std::nullopt;
    }
    return SegmentRecord{loadLe32(bytes.data()), static_cast<int32_t>(loadLe32(bytes.data() + 11))};
  }

  // A record is consistent when its block holds the payload and ten bytes more.
  bool consistent() const { return blockSize == static_cast<uint32_t>(payloadSize) + 10; }
  bool operator==(const SegmentRecord&) const = default;
};

}  // namespace kelbo
