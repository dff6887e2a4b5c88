// Turns an edited picture back into an image's pixel data in the display's layout: the exact
// inverse of the ILBM writer, for the depths held in full (1, 2 and 4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/picture.h"
#include "resources/image_descriptor.h"

namespace kelbo {

// The palette index of depth 1, 2 or 4 whose grey is nearest to the luminance
// 0.299 R + 0.587 G + 0.114 B of `colour`; of two equally near greys the darker. Exact:
// computed in thousandths, in integers.
uint32_t nearestGreyIndex(unsigned depth, Rgb colour);

// True when `colour` is exactly one of the greys of the palette of `depth` (1, 2 or 4).
bool isPaletteGrey(unsigned depth, Rgb colour);

struct EncodedImage {
  // The new pixel data, as long as the original: every pixel's bits set from the picture,
  // every other bit as it was.
  std::vector<uint8_t> pixels;
  uint64_t changedPixels = 0;  // pixels whose palette index differs from the original's
  uint64_t inexactPixels = 0;  // pixels whose colour was not exactly one of the palette's greys
  std::vector<PixelPosition> firstInexact = {};  // the first of them, row by row
};

struct EncodeResult {
  std::optional<EncodedImage> image;
  std::string error;  // why there is no image
};

// Encodes `picture` as the image of `descriptor` whose pixel data in the package is
// `original` (the bytes that the package holds for it, possibly fewer than width columns).
// The picture's top row is the device's row height - 1, as in the written ILBM. Pixels that
// lie beyond `original` count as 0, as the writer shows them; one of them that the picture
// changes is an error. Errors: a depth other than 1, 2 and 4; a picture of another size.
EncodeResult encodeImage(const Picture& picture, const ImageDescriptor& descriptor,
                         std::span<const uint8_t> original);

}  // namespace kelbo
