// kelbo's discovery against its plain twin: on thousands of generated packages, in both font
// modes, the layout that discovery finds equals, step by step, the one the twin finds by simple
// loops. Nothing is written; a difference names the package and the first step where the two
// layouts part.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/package_reader.h"
#include "package/discover_layout.h"
#include "package/firmware_scan.h"
#include "package_builder/font_builder.h"
#include "package_builder/package_builder.h"
#include "support/expected_layout.h"
#include "support/plain_discovery.h"
#include "support/random_packages.h"

namespace kelbo {
namespace {

using test::GeneratedPackage;

constexpr uint64_t kSeed = 20261216;
constexpr size_t kPackageCount = 2500;

const std::vector<GeneratedPackage>& generated() {
  static const std::vector<GeneratedPackage> packages = test::randomPackages(kSeed, kPackageCount);
  return packages;
}

// Where two layouts part, in words; empty when they are equal.
std::string difference(const Layout& fast, const Layout& plain) {
  if (fast == plain) {
    return {};
  }
  if (!(fast.package == plain.package)) {
    return "the package facts differ";
  }
  if (fast.addressMap != plain.addressMap) {
    return "the address map's values differ";
  }
  const size_t common = std::min(fast.steps.size(), plain.steps.size());
  for (size_t i = 0; i < common; ++i) {
    if (!(fast.steps[i] == plain.steps[i])) {
      return "step " + std::to_string(i) + ": discovery gives " +
             test::describeStep(fast.steps[i]) + ", the twin " + test::describeStep(plain.steps[i]);
    }
  }
  const auto extra = [](const std::vector<LayoutEntry>& steps, size_t at) {
    return at < steps.size() ? test::describeStep(steps[at]) : std::string("nothing more");
  };
  return "step " + std::to_string(common) + ": discovery gives " + extra(fast.steps, common) +
         ", the twin " + extra(plain.steps, common);
}

Layout discover(const build::Bytes& bytes, bool oldFontMode, size_t fontSignLog = kFontSignLogBytes,
                Keep keep = Keep::Everything) {
  const PackageReader reader{build::Bytes(bytes)};
  LayoutCollector collector(keep);
  discoverLayout(reader, oldFontMode, collector, fontSignLog);
  return std::move(collector.layout);
}

// A layout's pieces alone, with the package facts and the address map: what a reader of the
// pieces is after.
Layout piecesOf(const Layout& layout) {
  Layout pieces;
  pieces.package = layout.package;
  pieces.addressMap = layout.addressMap;
  for (const LayoutEntry& entry : layout.steps) {
    if (std::holds_alternative<Piece>(entry)) {
      pieces.steps.push_back(entry);
    }
  }
  return pieces;
}

// The logs of the font signs' matches that the pass keeps: the usual one, and ones that fill up
// at once, after a few matches and part of the way through the packages below.
constexpr size_t kFontSignLogs[] = {kFontSignLogBytes, 0, 1, 64, 100000};

// The package around `firmware`, its checksum made right, discovered both ways, with each log
// size, by a reader of everything and by one of the pieces alone (whose logs keep only the
// matches that pass the layout test); the differences, each with the log it was found with.
std::string differenceAround(build::Bytes firmware, bool oldFontMode) {
  build::PackageRecipe recipe;
  recipe.firmware = std::move(firmware);
  build::fixChecksum(recipe.firmware);
  const build::Bytes package = build::buildPackage(recipe);
  const Layout plain = test::discoverLayoutPlainly(package, oldFontMode);
  const Layout plainPieces = piecesOf(plain);
  std::string differences;
  for (const size_t log : kFontSignLogs) {
    const std::string parted = difference(discover(package, oldFontMode, log), plain);
    if (!parted.empty()) {
      differences += "log of " + std::to_string(log) + " bytes: " + parted + "\n";
    }
    const std::string pieces =
        difference(piecesOf(discover(package, oldFontMode, log, Keep::Pieces)), plainPieces);
    if (!pieces.empty()) {
      differences += "pieces alone, log of " + std::to_string(log) + " bytes: " + pieces + "\n";
    }
  }
  return differences;
}

struct Mode {
  const char* name;
  bool oldFontMode;
};

void PrintTo(const Mode& mode, std::ostream* os) {
  *os << mode.name;
}

class DiscoveryTwin : public ::testing::TestWithParam<Mode> {};

TEST_P(DiscoveryTwin, EqualLayoutsOnGeneratedPackages) {
  const bool oldFontMode = GetParam().oldFontMode;
  size_t differing = 0;
  std::string report;
  for (const GeneratedPackage& package : generated()) {
    std::string parted =
        difference(discover(package.bytes, oldFontMode), package.layoutIn(oldFontMode));
    if (parted.empty()) {
      parted = difference(
          piecesOf(discover(package.bytes, oldFontMode, kFontSignLogBytes, Keep::Pieces)),
          piecesOf(package.layoutIn(oldFontMode)));
      parted = parted.empty() ? "" : "pieces alone: " + parted;
    }
    if (!parted.empty() && ++differing <= 10) {
      report += package.label + "\n  " + parted + "\n";
    }
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << generated().size()
                           << " packages differ; the first:\n"
                           << report;
}

// The smallest package of the old font mode's fault: a font sign a few bytes after the last
// old font sign.
TEST_P(DiscoveryTwin, FontSignJustAfterTheLastOldFontSign) {
  for (size_t distance : {3, 4, 12, 16, 27}) {
    const build::Bytes package = test::oldSignThenFontSign(distance);
    const Layout plain = test::discoverLayoutPlainly(package, GetParam().oldFontMode);
    EXPECT_EQ(difference(discover(package, GetParam().oldFontMode), plain), "")
        << "font sign " << distance << " bytes after the old font sign";
    EXPECT_EQ(difference(piecesOf(discover(package, GetParam().oldFontMode, kFontSignLogBytes,
                                           Keep::Pieces)),
                         piecesOf(plain)),
              "")
        << "pieces alone, font sign " << distance << " bytes after the old font sign";
  }
}

// More matches of each font sign than the pass over the image keeps: the font scan goes on
// past the kept ones with a walk of its own. Old and new font signs alternate, with real fonts
// of both layouts among them and after them.
TEST_P(DiscoveryTwin, MoreFontSignsThanThePassKeeps) {
  const size_t pairs = 70000;
  build::ByteImage firmware(16 + 6 * pairs + 0x400, 0x11);
  for (size_t i = 0; i < pairs; ++i) {
    firmware.put(16 + 6 * i, {0x20, 0x00, 0x00});
    firmware.put(16 + 6 * i + 3, {0x24, 0x00, 0x00});
  }
  build::FontRecipe oldFont;
  oldFont.oldLayout = true;
  oldFont.glyphs = build::plainGlyphs(0x20);
  firmware.put(16 + 6 * (pairs - 2), build::buildFont(oldFont));
  firmware.put(16 + 6 * pairs + 0x100, build::buildFont(build::FontRecipe{}));
  EXPECT_EQ(differenceAround(firmware.bytes(), GetParam().oldFontMode), "");
}

// Past the kept matches the walk takes a block of 32 offsets at a time: signs of both kinds at
// every spacing, headers that pass the layout test at any place in a block (of their own kind
// and of the other), real fonts among them, and at the end candidates whose header would reach
// past the package.
TEST_P(DiscoveryTwin, WalkPastTheKeptSignsOnGeneratedPackages) {
  std::mt19937 random(kSeed);
  const auto chance = [&](unsigned in) { return random() % in == 0; };
  build::FontRecipe font;
  font.glyphs = build::plainGlyphs(0x21);
  build::FontRecipe oldFont = font;
  oldFont.oldLayout = true;
  const build::Bytes fonts[] = {build::buildFont(font), build::buildFont(oldFont)};
  for (int n = 0; n < 8; ++n) {
    const size_t size = 700000 + random() % 100000;
    build::ByteImage firmware(size, 0x11);
    size_t pos = 16;
    for (; pos + 200 < size; pos += 3 + random() % 4) {
      const bool old = random() % 4 < (n % 2 == 0 ? 1u : 3u);  // more of one kind than is kept
      firmware.put(pos, {old ? uint8_t{0x20} : uint8_t{0x24}, 0x00, 0x00});
      if (chance(40)) {
        firmware.putLe32(pos + 8, chance(4) != old ? 32 : 36);
      }
      if (chance(3000)) {
        const build::Bytes& real = fonts[random() % 2];
        firmware.put(pos, real);
        pos += real.size();
      }
    }
    // The last candidates: each with a layout word, as far as the package holds one.
    for (pos = size - 60 + random() % 4; pos + 4 < size; pos += 3) {
      firmware.put(pos, {0x24, 0x00, 0x00});
      if (pos + 12 <= size - 1) {
        firmware.putLe32(pos + 8, 36);
      }
    }
    EXPECT_EQ(differenceAround(firmware.bytes(), GetParam().oldFontMode), "")
        << "generated package " << n << " of " << size << " firmware bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(BothFontModes, DiscoveryTwin,
                         ::testing::Values(Mode{"Default", false}, Mode{"Old", true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelbo
