// Thousands of small packages for differential tests, each the same for the same seed and
// index: firmware images filled in several ways, with the string, image and font signs, the
// reference-marker pairs, language and image tables and font headers (that pass and fail each
// test) laid at random places, many of them close to the borders of the scan's blocks (16 and
// 32 bytes), of findPattern's windows (32 KiB, moving by 0x7E00) and of the 256 KiB read chunks;
// an old font sign followed within 16 bytes by a font sign; records that disagree, counts that
// are negative or too large, and packages cut short at any point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/layout.h"
#include "package_builder/package_builder.h"

namespace kelbo::test {

struct GeneratedPackage {
  std::string label;  // "package 17: zero fill, fonts 3, cut at 1234" and the like
  build::Bytes bytes;
  // The plain twin's layout of the package (support/plain_discovery.h), in the default font
  // mode and in the old one, made once with the package.
  Layout layout;
  Layout oldLayout;
  const Layout& layoutIn(bool oldFontMode) const { return oldFontMode ? oldLayout : layout; }
};

// Package `index` of the series `seed`. Every package's files add up to a few MiB at most,
// in both font modes, up to where a run would end.
GeneratedPackage randomPackage(uint64_t seed, size_t index);

// Packages 0 to count - 1 of the series `seed`.
std::vector<GeneratedPackage> randomPackages(uint64_t seed, size_t count);

// The smallest package that shows the old font mode's fault of skipping a font sign a few
// bytes after the last old font sign: the image's first font sign 4 bytes into it, an old font
// sign 4 bytes later, and `distance` (3 to 27) bytes after that a font header that passes
// every test. The old font sign is the first candidate of the old font mode, the font header
// the second.
build::Bytes oldSignThenFontSign(size_t distance);

}  // namespace kelbo::test
