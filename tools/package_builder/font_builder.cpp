/*
 * Builds font blocks from a FontRecipe: fontHeader fills a header of the layout's size with
 * unusedFill and writes each field from the recipe or its layout default, and buildFont appends
 * the glyph bytes unchanged. plainGlyphs makes glyph filler free of zero bytes.
 */
#include "package_builder/font_builder.h"

namespace kelbo::build {

size_t fontHeaderSize(const FontRecipe& recipe) {
  return recipe.oldLayout ? kOldFontHeaderSize : kFontHeaderSize;
}

uint32_t naturalFontLength(const FontRecipe& recipe) {
  return static_cast<uint32_t>(fontHeaderSize(recipe) + recipe.glyphs.size());
}

Bytes fontHeader(const FontRecipe& recipe) {
  ByteImage header(fontHeaderSize(recipe), recipe.unusedFill);
  header.putLe16(0, recipe.layoutTag.value_or(recipe.oldLayout ? 0x0020 : 0x0024));
  // Byte 2 stays zero even when unusedFill is not.
  header.put(2, {0x00});
  header.put(3, {recipe.flags});
  header.putLe32(4, recipe.totalLength.value_or(naturalFontLength(recipe)));
  // The default is the header size less 4: 36 for the 40-byte layout, 32 for the 36-byte one.
  header.putLe32(8, recipe.layoutCheck.value_or(recipe.oldLayout ? 32 : 36));
  header.putLe16(20, recipe.codePage);
  if (recipe.oldLayout) {
    header.putLe16(32, recipe.fontLen);
  } else {
    header.putLe32(32, recipe.fontMagic);
    header.putLe16(36, recipe.fontLen);
  }
  return header.bytes();
}

Bytes buildFont(const FontRecipe& recipe) {
  Bytes font = fontHeader(recipe);
  font.insert(font.end(), recipe.glyphs.begin(), recipe.glyphs.end());
  return font;
}

Bytes plainGlyphs(size_t count, uint8_t seed) {
  Bytes glyphs;
  glyphs.reserve(count);
  // Both seed 0 and the wrap after 0xFF go to 1, so no zero byte is emitted; seed 0xFE gives FE FF
  // 01 02.
  uint8_t value = seed == 0 ? 1 : seed;
  while (glyphs.size() < count) {
    glyphs.push_back(value);
    value = static_cast<uint8_t>(value == 0xFF ? 1 : value + 1);
  }
  return glyphs;
}

}  // namespace kelbo::build
