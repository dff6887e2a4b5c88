// An image as an 8-bit grey PNG: the same pixels, top row first, as the ILBM file that the
// writer makes of it, each the grey of its palette entry. Written beside imageNNN.lbm by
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
// holds it) and its descriptor: 8-bit grey, not interlaced, through libpng. Pixels that
// the pixel data does not cover are entry 0, as in the ILBM file. Empty when the image has no
// PNG picture or libpng fails.
std::vector<uint8_t> renderPng(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

}  // namespace kelbo
