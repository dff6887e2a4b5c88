/*
 * Turns an RGB picture back into the packed palette indices of a grey image. Each colour is
 * reduced to integer luminance and rounded to the nearest evenly spaced grey; encodeImage writes
 * that index into a copy of the original bytes where the pixel layout places it, flipping rows,
 * and counts pixels that changed or were not exact greys.
 */
#include "pack/image_encoder.h"

#include "forms/grey_palette.h"
#include "pack/message.h"
#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

// Luminance in thousandths: 0 for black, 255,000 for white; a grey g has exactly 1,000 g.
uint32_t luminance(Rgb colour) {
  // The weights sum to 1,000, which is why a grey's luminance is exact; the largest sum, 255,000,
  // fits easily in 32 bits.
  return 299u * colour.red + 587u * colour.green + 114u * colour.blue;
}

}  // namespace

uint32_t nearestGreyIndex(unsigned depth, Rgb colour) {
  // The greys are evenly spaced from 0 to 255: entry i is i * step.
  const uint32_t step = 1000 * paletteStep(depth);
  const uint32_t lum = luminance(colour);
  // With step S, a luminance of 2.5 S gives below 2 and past 0.5 S; 2 * past equals S, so index 2,
  // the darker, is chosen.
  const uint32_t below = lum / step;
  const uint32_t past = lum % step;
  // Past the midpoint to the next grey: that one; at the midpoint the darker.
  return 2 * past > step ? below + 1 : below;
}

bool isPaletteGrey(unsigned depth, Rgb colour) {
  return colour.red == colour.green && colour.green == colour.blue &&
         colour.red % paletteStep(depth) == 0;
}

EncodeResult encodeImage(const Picture& picture, const ImageDescriptor& descriptor,
                         std::span<const uint8_t> original) {
  const unsigned depth = descriptor.depth;
  if (!heldInFull(depth)) {
    return {std::nullopt, message("depth %u cannot be packed: only depths 1, 2 and 4", depth)};
  }
  if (picture.width != descriptor.width || picture.height != descriptor.height) {
    return {std::nullopt,
            message("the picture is %u x %u pixels, the image %u x %u", picture.width,
                    picture.height, unsigned{descriptor.width}, unsigned{descriptor.height})};
  }
  const uint32_t width = descriptor.width;
  const uint32_t height = descriptor.height;
  const PixelLayout layout = pixelLayout(depth, height);
  const unsigned mask = layout.valueMask();

  EncodedImage encoded;
  encoded.pixels.assign(original.begin(), original.end());
  for (uint32_t row = 0; row < height; ++row) {
    // For height 4, picture rows 0 to 3 go to device rows 3 to 0.
    const uint32_t y = height - 1 - row;
    const unsigned shift = layout.shiftOf(y);
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb colour = picture.at(x, row);
      const uint32_t value = nearestGreyIndex(depth, colour);
      if (!isPaletteGrey(depth, colour)) {
        ++encoded.inexactPixels;
        notePosition(encoded.firstInexact, {x, row});
      }
      const uint64_t index = layout.byteOf(x, y);
      // Pixels past the package's bytes read as 0, so leaving them 0 is no change.
      if (index >= encoded.pixels.size()) {
        if (value != 0) {
          return {std::nullopt,
                  message("pixel (%u, %u) changed, but it lies beyond the %zu bytes of pixel "
                          "data that the package holds for the image",
                          x, row, original.size())};
        }
        continue;
      }
      uint8_t& byte = encoded.pixels[static_cast<size_t>(index)];
      const unsigned before = byte >> shift & mask;
      if (before != value) {
        ++encoded.changedPixels;
        // Clears only this pixel's bits before setting them, keeping the other pixels of the byte.
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | value << shift);
      }
    }
  }
  return {std::move(encoded), ""};
}

}  // namespace kelbo
