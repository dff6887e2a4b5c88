// An image's pixels as the pictures show them: the palette entry of every pixel, top row
// first, as the ILBM file that the writer makes of the image holds them (its top row is the
// display's last row). Pixels that the pixel data does not cover are entry 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/package_reader.h"
#include "package/layout.h"
#include "resources/ilbm_size.h"
#include "resources/image_descriptor.h"

namespace kelbo {

// width * height entries, row by row, for the pixel data `pixels` (in the display's column
// layout, as the package holds it). Depths other than 1, 2 and 4 hold one plane: entry 0 or 1.
std::vector<uint8_t> imageEntries(std::span<const uint8_t> pixels,
                                  const ImageDescriptor& descriptor);

}  // namespace kelbo

namespace kelbo {

// The grey that the display shows for each pixel (the palette's grey of its entry), top row
// first: width * height values.
std::vector<uint8_t> imageGreys(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

}  // namespace kelbo

namespace kelbo {

// An image piece's pixel data as the writer takes it from the package: the piece's bytes but
// the descriptor's 12, those the package no longer holds read as zeros.
std::vector<uint8_t> imagePixelData(const PackageReader& package, const Piece& piece);

// The most pixels a picture in memory takes (a sheet's panel, kelbo-diff's comparison): those of
// the largest picture the ILBM writer converts.
inline constexpr uint64_t kMostPicturedPixels = kMaxIlbmPixels;

// Whether an image piece is taken as a picture in memory: the ILBM writer converts it and it has
// at most kMostPicturedPixels pixels.
bool imageIsPictured(const Piece& piece);

}  // namespace kelbo
