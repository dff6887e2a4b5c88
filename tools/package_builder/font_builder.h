// Lays out a font block as the firmware stores it: a font header with named fields, followed
// by the glyph bytes. Two header layouts exist:
//
//   FontHeader, 40 bytes                     OldFontHeader, 36 bytes
//   0  layoutTag   16 bits (0x0024, "$")     0  layoutTag   16 bits (0x0020, " ")
//   2  zero byte                             2  zero byte
//   3  flags       8 bits (bit 0: vector)    3  flags
//   4  totalLength 32 bits                   4  totalLength
//   8  layoutCheck 32 bits (36)              8  layoutCheck (32)
//   12..19 unused                            12..19 unused
//   20 codePage    16 bits                   20 codePage
//   22..31 unused                            22..31 unused
//   32 fontMagic   32 bits (12 34 56 78)     32 fontLen     16 bits
//   36 fontLen     16 bits                   34, 35 unused
//   38, 39 unused
//
// Every field has a sound default, so that the result is a font that the scan accepts; a test
// names only the fields it is about. All multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "package_builder/package_builder.h"

namespace kelbo::build {

inline constexpr size_t kFontHeaderSize = 40;
inline constexpr size_t kOldFontHeaderSize = 36;
inline constexpr uint32_t kFontMagicValue = 0x78563412;  // the bytes 12 34 56 78

struct FontRecipe {
  bool oldLayout = false;               // the 36-byte OldFontHeader instead of the FontHeader
  std::optional<uint16_t> layoutTag;    // default 0x0024, or 0x0020 for the old layout
  uint8_t flags = 0;                    // bit 0 set: a vector font
  std::optional<uint32_t> totalLength;  // default: header plus glyph bytes
  std::optional<uint32_t> layoutCheck;  // default 36, or 32 for the old layout
  uint16_t codePage = 1252;
  uint32_t fontMagic = kFontMagicValue;  // the FontHeader only; the old layout has none
  uint16_t fontLen = 0x10;
  uint8_t unusedFill = 0;  // the bytes that no field covers (not the sign's zero)
  Bytes glyphs;            // whatever follows the header
};

// The header size of the recipe's layout: 40, or 36 for the old layout.
size_t fontHeaderSize(const FontRecipe& recipe);

// The total length a recipe stands for when it does not name one: header plus glyph bytes.
uint32_t naturalFontLength(const FontRecipe& recipe);

// The header alone.
Bytes fontHeader(const FontRecipe& recipe);

// The header followed by the glyph bytes. The result is as long as header and glyphs, whatever
// totalLength says, so a test can state a length that does not match the bytes.
Bytes buildFont(const FontRecipe& recipe);

// Glyph bytes that hold neither "$\0\0" nor " \0\0", so that they add no candidate of their
// own: `count` bytes counting up from `seed`, with zero bytes left out.
Bytes plainGlyphs(size_t count, uint8_t seed = 1);

}  // namespace kelbo::build
