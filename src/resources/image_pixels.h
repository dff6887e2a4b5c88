// An image's pixels as the pictures show them: the palette entry of every pixel, top row
// first, as the ILBM file that the writer makes of the image holds them (its top row is the
// display's last row). Pixels that the pixel data does not cover are entry 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "resources/image_descriptor.h"

namespace kelbo {

// width * height entries, row by row, for the pixel data `pixels` (in the display's column
// layout, as the package holds it). Depths other than 1, 2 and 4 hold one plane: entry 0 or 1.
std::vector<uint8_t> imageEntries(std::span<const uint8_t> pixels,
                                  const ImageDescriptor& descriptor);

}  // namespace kelbo
