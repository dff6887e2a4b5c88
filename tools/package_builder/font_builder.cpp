#include "package_builder/font_builder.h"

namespace kelbo::build {

size_t fontHeaderSize(const FontSpec& spec) {
  return spec.oldLayout ? kOldFontHeaderSize : kFontHeaderSize;
}

uint32_t naturalFontLength(const FontSpec& spec) {
  return static_cast<uint32_t>(fontHeaderSize(spec) + spec.glyphs.size());
}

Bytes fontHeader(const FontSpec& spec) {
  ByteImage header(fontHeaderSize(spec), spec.unusedFill);
  header.putLe16(0, spec.layoutTag.value_or(spec.oldLayout ? 0x0020 : 0x0024));
  header.put(2, {0x00});
  header.put(3, {spec.flags});
  header.putLe32(4, spec.totalLength.value_or(naturalFontLength(spec)));
  header.putLe32(8, spec.layoutCheck.value_or(spec.oldLayout ? 32 : 36));
  header.putLe16(20, spec.codePage);
  if (spec.oldLayout) {
    header.putLe16(32, spec.fontLen);
  } else {
    header.putLe32(32, spec.fontMagic);
    header.putLe16(36, spec.fontLen);
  }
  return header.bytes();
}

Bytes buildFont(const FontSpec& spec) {
  Bytes font = fontHeader(spec);
  font.insert(font.end(), spec.glyphs.begin(), spec.glyphs.end());
  return font;
}

Bytes plainGlyphs(size_t count, uint8_t seed) {
  Bytes glyphs;
  glyphs.reserve(count);
  uint8_t value = seed == 0 ? 1 : seed;
  while (glyphs.size() < count) {
    glyphs.push_back(value);
    value = static_cast<uint8_t>(value == 0xFF ? 1 : value + 1);
  }
  return glyphs;
}

}  // namespace kelbo::build
