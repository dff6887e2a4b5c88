// What the demo firmware holds, apart from how it is laid out in the package: the interface
// strings of its languages, its icons drawn as text and the glyphs of its fonts.
#pragma once

#include <array>
#include <vector>

#include "package_builder/image_encoder.h"

namespace kelbo::build::demo {

// One language's strings, in table order; the first is the language's name.
using Language = std::vector<const char*>;
const std::vector<Language>& languages();

// An icon drawn as text, its last row the display's row 0. Depth 1: '#' is set. Depth 2: '.',
// '-', '+', '#' are 0 to 3. Depth 4: a hex digit per pixel, '.' for 0. Higher values are
// brighter.
struct Icon {
  int depth;
  std::vector<const char*> rows;
};
const std::vector<Icon>& icons();
// The icon as the display shows it.
Picture iconPicture(const Icon& icon);

// A 5 x 7 glyph drawn as text: '#' is set.
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
struct Glyph {
  char code;
  std::array<const char*, kGlyphHeight> rows;
};
const std::vector<Glyph>& clockGlyphs();    // the digits of the clock font
const std::vector<Glyph>& capitalGlyphs();  // capital letters

}  // namespace kelbo::build::demo
