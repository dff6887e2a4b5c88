// The ILBM file that kelbo writes for an image, made in memory, for the tests and the fuzz
// targets that need kelbo's picture without a package.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "resources/image_descriptor.h"

namespace kelbo::test {

// The bytes that writeIlbm writes for the pixel data `pixels` and its descriptor: empty when it
// refuses the image.
std::vector<uint8_t> renderIlbm(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

}  // namespace kelbo::test
