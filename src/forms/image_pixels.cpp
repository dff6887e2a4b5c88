/*
 * Reads an image's pixel bytes out of the display's column layout into a flat array of palette
 * entries, top row first, and can map each entry to its grey. imagePixelData and imageIsPictured
 * both take the piece's byte count less the descriptor's size as the pixel data length, so the
 * writer and the picture check agree on it.
 */
#include "forms/image_pixels.h"

#include <algorithm>
#include <variant>

#include "forms/grey_palette.h"
#include "forms/ilbm_writer.h"
#include "resources/pixel_layout.h"

namespace kelbo {

std::vector<uint8_t> imageEntries(std::span<const uint8_t> pixels,
                                  const ImageDescriptor& descriptor) {
  const uint32_t width = descriptor.width;
  const uint32_t height = descriptor.height;
  const PixelLayout layout = pixelLayout(descriptor.depth, height);
  std::vector<uint8_t> entries(static_cast<size_t>(width) * height);
  for (uint32_t row = 0; row < height; ++row) {
    // Output row 0 reads the display's last row, as the ILBM file orders them: with height 4, row
    // 0 reads y 3 and row 3 reads y 0.
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t at = layout.byteOf(x, y);
      // A byte past the end of the pixel data gives entry 0, so a short buffer still fills every
      // pixel.
      entries[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(
          at < pixels.size() ? (pixels[at] >> layout.shiftOf(y)) & layout.valueMask() : 0);
    }
  }
  return entries;
}

}  // namespace kelbo

namespace kelbo {

std::vector<uint8_t> imageGreys(std::span<const uint8_t> pixels,
                                const ImageDescriptor& descriptor) {
  std::vector<uint8_t> greys = imageEntries(pixels, descriptor);
  for (uint8_t& value : greys) {
    value = paletteGrey(descriptor.depth, value);
  }
  return greys;
}

}  // namespace kelbo

namespace kelbo {

namespace {

size_t pixelBytesOf(const Piece& piece) {
  // Clamped at 0: a piece shorter than the descriptor has no pixel bytes, not a negative count.
  return static_cast<size_t>(std::max<int64_t>(int64_t{piece.count} - ImageDescriptor::kSize, 0));
}

}  // namespace

std::vector<uint8_t> imagePixelData(const PackageReader& package, const Piece& piece) {
  std::vector<uint8_t> pixels = package.bytesAt(piece.pos, pixelBytesOf(piece));
  // Where fewer bytes come back than were asked for, the rest are zeros, so the data always has
  // the length the piece declares.
  pixels.resize(pixelBytesOf(piece), 0);
  return pixels;
}

bool imageIsPictured(const Piece& piece) {
  const auto* image = std::get_if<ImageDetail>(&piece.detail);
  // Only image pieces qualify, judged on the same pixel byte count that imagePixelData yields.
  return image && ilbmConverts(static_cast<int64_t>(pixelBytesOf(piece)), image->descriptor);
}

}  // namespace kelbo
