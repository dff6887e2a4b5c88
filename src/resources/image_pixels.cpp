/*
 * Reads each pixel's palette entry out of the column layout and flips the rows, so that output row
 * 0 is display row height - 1.
 */
#include "resources/image_pixels.h"

#include "resources/pixel_layout.h"

namespace kelbo {

std::vector<uint8_t> imageEntries(std::span<const uint8_t> pixels,
                                  const ImageDescriptor& descriptor) {
  const uint32_t width = descriptor.width;
  const uint32_t height = descriptor.height;
  const PixelLayout layout = pixelLayout(descriptor.depth, height);
  std::vector<uint8_t> entries(static_cast<size_t>(width) * height);
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      // At depth 2 and height 10, pixel (1, 5) sits in byte 3 + 1 = 4 at bits 2 and 3, and bytes
      // past the data read as 0.
      const uint64_t at = layout.byteOf(x, y);
      entries[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(
          at < pixels.size() ? (pixels[at] >> layout.shiftOf(y)) & layout.valueMask() : 0);
    }
  }
  return entries;
}

}  // namespace kelbo
