// The 12-byte record behind an image's pixel data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "io/wrap32.h"

namespace kelbo {

struct ImageDescriptor {
  static constexpr int kSize = 12;

  uint32_t pixelAddress = 0;  // firmware address of the first pixel byte
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;              // bits per pixel
  std::array<uint8_t, 3> rest{};  // bytes 9 to 11, not interpreted

  bool operator==(const ImageDescriptor&) const = default;

  static std::optional<ImageDescriptor> parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize) {
      return std::nullopt;
    }
    ImageDescriptor d;
    d.pixelAddress = loadLe32(bytes.data());
    d.width = loadLe16(bytes.data() + 4);
    d.height = loadLe16(bytes.data() + 6);
    d.depth = bytes[8];
    d.rest = {bytes[9], bytes[10], bytes[11]};
    return d;
  }
};

}  // namespace kelbo
