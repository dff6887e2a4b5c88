// An image as an indexed PNG: the same pixels, top row first, as the ILBM file that the writer
// makes of it, each its palette entry, and a palette of exactly the image's greys (2, 4 or 16
// entries, at 1, 2 or 4 bits a pixel), so that a paint program offers only the greys the
// display shows. Written beside imageNNN.lbm by
// kelbo --png; kelbo-pack takes such a file back as the same image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "resources/image_descriptor.h"

namespace kelbo {

// True for the images that get a PNG picture: those the ILBM writer converts (at most
// 16,384 bytes of pixel data) whose pixels it holds in full (depths 1, 2 and 4), with a width
// and a height of at least 1 (a PNG has no empty picture). These are the images kelbo-pack
// can take back from a picture.
bool hasPngPicture(size_t pixelBytes, const ImageDescriptor& descriptor);

// The PNG file for the pixel data `pixels` (in the display's column layout, as the package
// holds it) and its descriptor: indexed, with the depth's greys as its palette, not
// interlaced, through libpng. Pixels that
// the pixel data does not cover are entry 0, as in the ILBM file. Empty when the image has no
// PNG picture or libpng fails.
std::vector<uint8_t> renderPng(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

}  // namespace kelbo
