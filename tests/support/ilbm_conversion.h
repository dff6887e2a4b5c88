// Runs the ILBM writer on one image held in memory and takes the written file apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"
#include "support/ilbm_reader.h"

namespace kelbo::test {

struct Conversion {
  int32_t result = 0;    // what writeIlbm returned
  build::Bytes file;     // the output file as written
  std::string printed;   // standard output of the conversion
  int64_t consumed = 0;  // how far the package position moved
};

// Places a few lead bytes, `pixels` and the descriptor of `fields` in a package, positions it at
// the first pixel byte and converts with writeIlbm into a file of a scratch folder. `count` is
// the pixel bytes plus 12 unless given. `cutDescriptor` drops that many bytes from the end of
// the package, that is, from the descriptor.
Conversion convertImage(const build::Bytes& pixels, const build::DescriptorFields& fields,
                        std::optional<int32_t> count = std::nullopt, size_t cutDescriptor = 0);

// The picture encoded in the column layout, converted.
Conversion convertPicture(const build::Picture& picture);

// The 20 BMHD bytes that the writer gives a picture of this size and depth.
build::Bytes bmhdOf(uint16_t width, uint16_t height, uint8_t depth);

// Bytes from hexadecimal pairs separated by spaces: "1F 00 15".
build::Bytes hexBytes(const std::string& text);

}  // namespace kelbo::test
