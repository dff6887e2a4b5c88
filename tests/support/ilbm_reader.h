// Takes a FORM ILBM file of kelbo's apart, chunk by chunk, and reads the picture it holds: the
// tests' own reader, for the checks that need the bytes as written (netpbm's decoder in
// ilbm_decoder.h judges the same files from outside).
#pragma once

#include <cstdint>
#include <optional>

#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"

namespace kelbo::test {

// The parts of a written FORM ILBM, found at the places where the writer puts them. `body` is
// everything behind the BODY length, however many bytes that length declares.
struct IlbmParts {
  bool wellFormed = false;  // the tags and the BMHD length stand where they belong
  uint32_t formSize = 0;
  build::Bytes bmhd;  // the 20 BMHD bytes
  uint32_t cmapLength = 0;
  build::Bytes palette;
  uint32_t bodySize = 0;
  build::Bytes body;
};

IlbmParts splitIlbm(const build::Bytes& file);

// The picture of a well-formed file whose BODY holds uncompressed interleaved planes, one row
// of each plane per display line, the first line the display's top row: nothing when the body
// is shorter than the BMHD's size asks for.
std::optional<build::Picture> pictureOf(const IlbmParts& parts);

}  // namespace kelbo::test
