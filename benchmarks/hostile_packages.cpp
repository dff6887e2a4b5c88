#include "hostile_packages.h"

#include <algorithm>
#include <cstdint>

#include "package_builder/font_builder.h"

namespace kelbo::bench {

namespace {

// A package of `packageBytes` whose firmware image is `pattern` repeated, with `tail` as the
// firmware image's last bytes.
build::Bytes repeatedFirmware(size_t packageBytes, const build::Bytes& pattern,
                              const build::Bytes& tail = {}) {
  build::PackageRecipe recipe;
  const size_t fwStart = build::firmwareStart(recipe);
  const size_t firmwareBytes = packageBytes - fwStart;
  recipe.firmware.resize(firmwareBytes);
  for (size_t i = 0; i < firmwareBytes; ++i) {
    recipe.firmware[i] = pattern[i % pattern.size()];
  }
  std::copy(tail.begin(), tail.end(), recipe.firmware.end() - static_cast<ptrdiff_t>(tail.size()));
  build::fixChecksum(recipe.firmware);
  return build::buildPackage(recipe);
}

// "$\0\0" on every third byte: each is a candidate, and none passes the layout test.
build::Bytes denseFontSigns(size_t packageBytes) {
  return repeatedFirmware(packageBytes, {0x24, 0x00, 0x00});
}

// " \0\0" on every third byte, and one real font as the image's last bytes, which /old mode
// reaches only after every old font sign.
build::Bytes denseOldFontSigns(size_t packageBytes) {
  build::FontRecipe font;
  font.glyphs = build::plainGlyphs(24);
  build::Bytes tail = build::buildFont(font);
  tail.push_back(0x11);  // a sign on the package's last byte would not be found
  return repeatedFirmware(packageBytes, {0x20, 0x00, 0x00}, tail);
}

// Reference markers on every 4-byte step: each is 4 bytes after the previous one, so no two
// ever form a pair.
build::Bytes unpairedMarkers(size_t packageBytes) {
  return repeatedFirmware(packageBytes, {0x00, 0x00, 0xE4, 0x04});
}

// An image table of one small image per 700 package bytes: the signed 11 x 11 image and then
// 64 x 64 images of depth 1, each with its descriptor, the table behind them all.
build::Bytes manyImages(size_t packageBytes) {
  build::PackageRecipe recipe;
  const size_t fwStart = build::firmwareStart(recipe);
  // No string sign: firmware addresses are package offsets.
  auto address = [fwStart](size_t fwOffset) { return static_cast<uint32_t>(fwStart + fwOffset); };
  const size_t firmwareBytes = packageBytes - fwStart;
  build::ByteImage fw(firmwareBytes, 0x11);
  const size_t pixelBytes = 64 * 8;  // 64 columns of 64 pixels
  const size_t imageBytes = pixelBytes + 12 + 4;
  const size_t count = (firmwareBytes - 64) / (imageBytes + 4);
  std::vector<uint32_t> descriptors;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool signedImage = i == 0;
    const size_t pixels = at;
    const size_t length = signedImage ? 11 * 3 : pixelBytes;
    for (size_t k = 0; k < length; ++k) {
      fw.bytes()[pixels + k] = static_cast<uint8_t>(0x5A ^ (k * 7) ^ i);
    }
    const size_t descriptor = pixels + length;
    fw.putLe32(descriptor, address(pixels));
    if (signedImage) {
      fw.put(descriptor + 4, {0x0B, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x03, 0x00});
    } else {
      fw.putLe16(descriptor + 4, 64).putLe16(descriptor + 6, 64).put(descriptor + 8, {1, 0, 0, 0});
    }
    descriptors.push_back(address(descriptor));
    at = descriptor + 12 + 4;
  }
  for (uint32_t descriptor : descriptors) {
    fw.putLe32(at, descriptor);
    at += 4;
  }
  fw.putLe32(at, 0xFFFFFFF0);  // leads before the package: the end of the table
  recipe.firmware = fw.bytes();
  recipe.firmware.resize(firmwareBytes, 0x11);
  build::fixChecksum(recipe.firmware);
  return build::buildPackage(recipe);
}

}  // namespace

const std::vector<HostileShape>& hostileShapes() {
  static const std::vector<HostileShape> shapes{
      {"font signs", false, false, denseFontSigns},
      {"old font signs /old", true, false, denseOldFontSigns},
      {"unpaired markers", false, false, unpairedMarkers},
      {"image table", false, true, manyImages},
  };
  return shapes;
}

}  // namespace kelbo::bench
