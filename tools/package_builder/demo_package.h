// A realistic package of the device, for the demo, the end-to-end golden test and the benchmark.
//
// The package holds every kind of resource kelbo looks for: a firmware image loaded at
// kDemoLoadAddress, with the language table (eight languages), thirteen icons at depths 1, 2 and
// 4, three fonts (one of the old header layout) and a final checksum byte that needs correcting.
// The output is the same on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"

namespace kelbo::build {

// Firmware address of the firmware image's first byte.
inline constexpr uint32_t kDemoLoadAddress = 0x10000000;

// Size of the package when no size is asked for.
inline constexpr size_t kDemoPackageSize = 256 * 1024;

// The firmware versions of the demo, one after another. Release 1 is the demo as it always was
// (the same bytes). Each later one is made from the one before it, as a manufacturer's next
// firmware is:
//   release 2: "Podcasts" inserted after "Music" (string 22), "FM Radio" removed (it was
//     string 24), "Videos" changed to "Movies" (string 23 now) in every language; the
//     languages Português and Русский swapped (lang_007 and lang_008); 24 zero bytes of room
//     behind every language; so the string reference table and every language moved (the code
//     before them is shorter; the images and fonts after them stay); four code bytes and the
//     version text changed;
//   release 3: "Bluetooth" inserted after "Equalizer" (string 31), "Loading…" changed to
//     "Please wait…" (string 40), "Yes" and "No" changed to "OK" and "Cancel" (strings 43 and
//     44); 40 bytes of room; four other code bytes and the version text changed.
inline constexpr int kDemoReleases = 3;

// What the firmware's code is made of.
enum class DemoCode {
  // Instructions only: no two zero bytes follow each other, so no font sign, old font sign or
  // reference marker stands in the code.
  Instructions,
  // Instructions with a literal pool of small 32-bit constants every 100 bytes, as compiled
  // code has: a 36 (the bytes 24 00 00 00, a font candidate) in most pools, so that the code
  // holds about one font candidate in every 100 bytes, as real firmware does.
  LiteralPools,
};

// Writes the demo package with `totalSize` bytes: the firmware's code is padded with code-like
// filler up to that size. A size below what the resources need gives the smallest package.
// Throws std::logic_error if the bytes hold a signature kelbo would find by accident (the
// generator checks its own output, so that large packages stay exactly as meaningful as the
// small one); with literal pools, the font signs of the code are meant, and are left unchecked.
Bytes buildDemoPackage(size_t totalSize = kDemoPackageSize, DemoCode code = DemoCode::Instructions,
                       int release = 1);

// What the demo firmware holds, for checking what kelbo makes of it: each language's strings in
// table order (the first is the language's name), and the icons in table order as the display
// shows them (row 0 at the bottom).
std::vector<std::vector<std::string>> demoLanguageStrings(int release = 1);
std::vector<Picture> demoIcons();

}  // namespace kelbo::build
