// Small packages for the tests of the run, built from named fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "package_builder/package_builder.h"

namespace kelbo::test {

// Bytes that differ from their neighbours by 7, so that a region read from the wrong place
// shows, and so that no two neighbours are both zero: no signature that the later phases
// look for (each holds two zero bytes in a row) can appear in them.
inline build::Bytes patterned(size_t size, uint8_t seed) {
  build::Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return bytes;
}

// A firmware image of `size` patterned bytes whose checksum is right.
inline build::Bytes plainFirmware(size_t size) {
  build::Bytes firmware = patterned(size, 0x33);
  build::fixChecksum(firmware);
  return firmware;
}

// A package whose first payload is P1 bytes: a loader of P1 - 0x4000 bytes and the boot
// segment, or, for P1 up to 0x4000, no loader and a boot segment of P1 bytes.
inline build::PackageRecipe recipeWithP1(size_t p1, build::Bytes firmware) {
  build::PackageRecipe recipe;
  const size_t boot = std::min<size_t>(p1, build::kBootSegmentSize);
  recipe.loader = patterned(p1 - boot, 0x10);
  recipe.bootSegment = patterned(boot, 0x80);
  recipe.firmware = std::move(firmware);
  return recipe;
}

// What the phases after the split print for a firmware image that holds no resource.
inline constexpr const char* kNoResourcesOutput =
    "Can not find string offset\n"
    "refStart = 00000000h\n"
    "No String Sign\n"
    "No IMG Sign\n"
    "Looking for fonts\n";

// `count` bytes of the package from `pos`, 0xFF where the package holds none.
inline build::Bytes slice(const build::Bytes& package, size_t pos, size_t count) {
  build::Bytes out(count, 0xFF);
  for (size_t i = 0; i < count && pos + i < package.size(); ++i) {
    out[i] = package[pos + i];
  }
  return out;
}

}  // namespace kelbo::test
