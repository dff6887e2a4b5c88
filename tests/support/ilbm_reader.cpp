/*
 * Splits a FORM ILBM into its chunks by reading them at fixed offsets rather than walking a chunk
 * list, then decodes uncompressed interleaved bitplanes into a build::Picture. pictureOf takes
 * what splitIlbm gives and works only when splitIlbm marked it well formed.
 */
#include "support/ilbm_reader.h"

#include <cstddef>
#include <string>

namespace kelbo::test {

namespace {

uint32_t be32At(const build::Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

bool tagAt(const build::Bytes& bytes, size_t at, const char* tag) {
  return bytes.size() >= at + 4 &&
         std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4) == tag;
}

uint16_t be16At(const build::Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

IlbmParts splitIlbm(const build::Bytes& file) {
  IlbmParts parts;
  // 56 bytes is the least that holds the 48 fixed leading bytes plus the BODY tag and length after
  // an empty palette. BMHD is accepted only with a length of 20.
  if (file.size() < 56 || !tagAt(file, 0, "FORM") || !tagAt(file, 8, "ILBM") ||
      !tagAt(file, 12, "BMHD") || be32At(file, 16) != 20 || !tagAt(file, 40, "CMAP")) {
    return parts;
  }
  parts.formSize = be32At(file, 4);
  parts.bmhd.assign(file.begin() + 20, file.begin() + 40);
  parts.cmapLength = be32At(file, 44);
  // The BODY tag is looked for right after the cmapLength palette bytes that start at offset 48.
  const size_t bodyTag = 48 + static_cast<size_t>(parts.cmapLength);
  if (file.size() < bodyTag + 8 || !tagAt(file, bodyTag, "BODY")) {
    return parts;
  }
  parts.palette.assign(file.begin() + 48, file.begin() + static_cast<std::ptrdiff_t>(bodyTag));
  parts.bodySize = be32At(file, bodyTag + 4);
  parts.body.assign(file.begin() + static_cast<std::ptrdiff_t>(bodyTag) + 8, file.end());
  parts.wellFormed = true;
  return parts;
}

std::optional<build::Picture> pictureOf(const IlbmParts& parts) {
  if (!parts.wellFormed) {
    return std::nullopt;
  }
  const uint16_t width = be16At(parts.bmhd, 0);
  const uint16_t height = be16At(parts.bmhd, 2);
  const uint8_t depth = parts.bmhd[8];
  build::Picture picture = build::Picture::blank(width, height, depth);
  // Each plane row is padded to whole 16-bit words: a width of 20 gives 4 bytes.
  const size_t rowBytes = 2 * ((width + 15u) / 16u);
  if (parts.body.size() < rowBytes * height * depth) {
    return std::nullopt;
  }
  size_t at = 0;
  for (uint32_t line = 0; line < height; ++line) {
    // The body's first line lands on row height - 1 of the Picture.
    const uint32_t y = height - 1 - line;
    for (uint32_t plane = 0; plane < depth; ++plane, at += rowBytes) {
      for (uint32_t x = 0; x < width; ++x) {
        // Bits run most significant first, and plane p gives bit p of the pixel: a pixel set only
        // in plane 1 of two planes has the value 2.
        const uint32_t bit = (parts.body[at + x / 8] >> (7 - x % 8)) & 1;
        picture.set(x, y, picture.at(x, y) | bit << plane);
      }
    }
  }
  return picture;
}

}  // namespace kelbo::test
