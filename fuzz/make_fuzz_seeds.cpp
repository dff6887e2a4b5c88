// Writes the fuzz target's seed corpus: small packages, assembled from named fields, that
// reach every phase of the run and each of its early endings.
//   make_fuzz_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package_builder/font_builder.h"
#include "package_builder/package_builder.h"

namespace build = kelbo::build;

namespace {

// Firmware addresses in the seeds: the firmware image is loaded at this address.
constexpr uint32_t kLoadAddress = 0x08000000;

constexpr uint8_t kMarker[4] = {0x00, 0x00, 0xE4, 0x04};

struct Image {
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t pixelSeed;
};

size_t columnBytes(const Image& image) {
  switch (image.depth) {
    case 2:
      return (image.height + 3u) / 4;
    case 4:
      return (image.height + 1u) / 2;
    default:
      return (image.height + 7u) / 8;
  }
}

// A firmware image holding a reference-marker pair, three language segments with their string
// reference table, an image table of four images (the signed one first) and three fonts.
build::Bytes fullFirmware(size_t withFonts = 3) {
  build::ByteImage fw(0x800, 0);
  auto address = [](size_t fwOffset) { return kLoadAddress + static_cast<uint32_t>(fwOffset); };

  // Languages: the pair at 0x10, the table from its middle word on.
  const size_t refStart = 0x10;
  const size_t segments[] = {0x100, 0x140, 0x180, 0x1C0};
  fw.put(refStart, {kMarker[0], kMarker[1], kMarker[2], kMarker[3]});
  fw.putLe32(refStart + 4, address(segments[0]));
  fw.put(refStart + 8, {kMarker[0], kMarker[1], kMarker[2], kMarker[3]});
  fw.putLe32(refStart + 12, address(segments[1]));
  fw.putLe32(refStart + 20, address(segments[2]));
  fw.putLe32(refStart + 28, address(segments[3]));
  fw.putLe32(refStart + 36, 0xFFFFFFFF);
  fw.put(segments[0], {'E', 'n', 'g', 'l', 'i', 's', 'h', 0, 'J', 'A', 'N', 0, 'F', 'E', 'B', 0});
  fw.putText(segments[1], std::string("Deutsch\0Januar\0", 15));
  fw.putText(segments[2], std::string("tab\there\r\n\x1b\x7f\xe9\0\0\0", 16));

  // Images from 0x200, each pixel data then its descriptor; the table behind them.
  const Image images[] = {{11, 11, 2, 0x1B}, {8, 9, 1, 0x55}, {3, 4, 4, 0xA7}, {17, 2, 3, 0x01}};
  size_t at = 0x200;
  std::vector<uint32_t> descriptors;
  for (const Image& image : images) {
    const size_t pixels = at;
    const size_t length = image.width * columnBytes(image);
    for (size_t i = 0; i < length; ++i) {
      fw.put(pixels + i, {static_cast<uint8_t>(image.pixelSeed * (i + 1))});
    }
    const size_t descriptor = pixels + length;
    fw.putLe32(descriptor, address(pixels));
    fw.putLe16(descriptor + 4, image.width);
    fw.putLe16(descriptor + 6, image.height);
    fw.put(descriptor + 8, {image.depth, 0x01, 0x03, 0x00});
    descriptors.push_back(address(descriptor));
    at = descriptor + 12 + 4;
  }
  at = (at + 3) & ~size_t{3};
  for (uint32_t descriptor : descriptors) {
    fw.putLe32(at, descriptor);
    at += 4;
  }
  fw.putLe32(at, 0xFFFFFFFF);

  // Fonts from 0x500: an old-style one, a vector font, a plain one.
  build::FontRecipe old;
  old.oldLayout = true;
  old.glyphs = build::plainGlyphs(20);
  build::FontRecipe vector;
  vector.flags = 1;
  vector.codePage = 0xFFFF;
  vector.glyphs = build::plainGlyphs(24, 3);
  build::FontRecipe plain;
  plain.codePage = 866;
  plain.glyphs = build::plainGlyphs(16, 7);
  const build::FontRecipe fonts[] = {old, vector, plain};
  at = 0x500;
  for (size_t i = 0; i < withFonts; ++i) {
    const build::Bytes font = build::buildFont(fonts[i]);
    fw.put(at, font);
    at += font.size() + 8;
  }
  build::Bytes bytes = fw.bytes();
  build::fixChecksum(bytes);
  return bytes;
}

build::PackageRecipe fullRecipe() {
  build::PackageRecipe recipe;
  recipe.firmware = fullFirmware();
  return recipe;
}

struct Seed {
  const char* name;
  build::Bytes bytes;
};

std::vector<Seed> seeds() {
  std::vector<Seed> all;
  all.push_back({"full", build::buildPackage(fullRecipe())});
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.firmware.back() ^= 0x5A;  // checksum to correct
    recipe.trailer = build::Bytes(64, 0xEE);
    all.push_back({"full-bad-checksum-trailer", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe;
    recipe.firmware = fullFirmware(0);
    recipe.firmware[0x10 + 8] = 0x11;  // no reference-marker pair
    all.push_back({"no-pair", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.firmware[0x100] = 'e';  // no string sign
    all.push_back({"no-string-sign", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe;
    all.push_back({"empty-firmware", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.magic = "kpgr";
    all.push_back({"bad-magic", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.secondBlockSize = 7;
    all.push_back({"second-record-mismatch", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.loader.clear();
    recipe.firstPayloadSize = 0x100;  // the loader would start before the package
    all.push_back({"loader-before-start", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    recipe.loader.clear();
    recipe.bootSegment.resize(0x3FD0, 0x42);  // a boot segment reaching into the header
    all.push_back({"short-first-payload", build::buildPackage(recipe)});
  }
  {
    build::PackageRecipe recipe = fullRecipe();
    build::Bytes package = build::buildPackage(recipe);
    package.resize(package.size() - 0x400);  // the firmware image runs past the end
    all.push_back({"truncated", package});
  }
  {
    build::Bytes package = build::buildPackage(fullRecipe());
    package.resize(50);
    all.push_back({"header-only", package});
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const Seed& seed : seeds()) {
    std::ofstream out(folder / (std::string(seed.name) + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
