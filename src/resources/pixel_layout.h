// The display's pixel layout: how an image's pixel data holds its pixels.
//
// The pixel data holds the image column by column: column x takes bytesPerColumn consecutive
// bytes from byte x * bytesPerColumn on. Within a column pixel y = 0 comes first, packed from
// the least significant end of each byte. A pixel's value is its palette index; bit p of the
// value is plane p. Depth 1 packs 8 pixels a byte, depth 2 four (pixel y in bits
// 2 * (y mod 4) and up), depth 4 two (bits 4 * (y mod 2) and up). Every other depth is held
// like depth 1, one plane only. Bits of a column's last byte beyond the height are never
// looked at, and neither are bytes beyond width columns.
#pragma once

#include <cstdint>

namespace kelbo {

struct PixelLayout {
  uint32_t bytesPerColumn = 0;
  unsigned bitsPerPixel = 1;  // 1, 2 or 4
  unsigned planes = 1;        // the planes held: 2 and 4 for those depths, 1 for every other

  unsigned pixelsPerByte() const { return 8 / bitsPerPixel; }
  // Index in the pixel data of the byte that holds pixel (x, y).
  uint64_t byteOf(uint32_t x, uint32_t y) const {
    return static_cast<uint64_t>(x) * bytesPerColumn + y / pixelsPerByte();
  }
  // Position in that byte of the pixel's plane 0 bit; plane p is the bit `p` above it.
  unsigned shiftOf(uint32_t y) const { return y % pixelsPerByte() * bitsPerPixel; }
  // The bits of one pixel's value, at shift 0.
  unsigned valueMask() const { return (1u << bitsPerPixel) - 1; }
};

// The layout of an image of `depth` bits per pixel and `height` rows.
constexpr PixelLayout pixelLayout(unsigned depth, uint32_t height) {
  switch (depth) {
    case 2:
      return {(height + 3) / 4, 2, 2};
    case 4:
      return {(height + 1) / 2, 4, 4};
    default:
      return {(height + 7) / 8, 1, 1};
  }
}

// The depths whose pixels are held in full.
constexpr bool heldInFull(unsigned depth) {
  return depth == 1 || depth == 2 || depth == 4;
}

}  // namespace kelbo
