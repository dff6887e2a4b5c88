// Reads a PNG picture through libpng: every colour type and bit depth, as 8-bit RGB. Palettes
// and grey are expanded, 16-bit samples scaled to 8 bits; alpha (an alpha channel or a tRNS
// chunk) is not part of the colour, but the pixels whose alpha is below its maximum are
// counted; no gamma correction is applied. A pixel whose palette index the PLTE does not hold
// is an error that names the first such pixel.
#pragma once

#include <cstdint>
#include <span>

#include "pack/picture.h"

namespace kelbo {

// The picture in `file`, or what is wrong with it (libpng's own message where libpng found
// the fault). Width and height are at most 65,535, and the pixel count at most
// kMaxPicturePixels; both are checked before anything is allocated for the pixels.
PictureResult readPng(std::span<const uint8_t> file);

}  // namespace kelbo
