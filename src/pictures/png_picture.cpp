#include "pictures/png_picture.h"

#include <png.h>

#include <cstring>

#include "forms/grey_palette.h"
#include "forms/ilbm_writer.h"
#include "forms/image_pixels.h"
#include "resources/pixel_layout.h"

namespace kelbo {

bool hasPngPicture(size_t pixelBytes, const ImageDescriptor& descriptor) {
  return pixelBytes <= static_cast<size_t>(kMaxPixelBytes) && heldInFull(descriptor.depth) &&
         descriptor.width > 0 && descriptor.height > 0;
}

std::vector<uint8_t> renderPng(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor) {
  if (!hasPngPicture(pixels.size(), descriptor)) {
    return {};
  }
  const uint32_t width = descriptor.width;
  const uint32_t height = descriptor.height;
  const unsigned depth = descriptor.depth;
  // Each pixel is its palette entry, the ILBM file's top row first.
  const std::vector<uint8_t> entries = imageEntries(pixels, descriptor);
  // The palette: exactly the depth's greys, so that a paint program offers only what the
  // display shows.
  const uint32_t colours = uint32_t{1} << depth;
  std::vector<uint8_t> greys(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    greys[i] = paletteGrey(depth, i);
  }

  // libpng's simplified interface: no error jumps to set up. A colour-mapped image of 2, 4 or
  // 16 entries is written with 1, 2 or 4 bits a pixel.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY | PNG_FORMAT_FLAG_COLORMAP;
  image.colormap_entries = colours;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, entries.data(), 0, greys.data()) == 0) {
    return {};
  }
  std::vector<uint8_t> file(size);
  if (png_image_write_to_memory(&image, file.data(), &size, 0, entries.data(), 0, greys.data()) ==
      0) {
    return {};
  }
  file.resize(size);
  return file;
}

}  // namespace kelbo
