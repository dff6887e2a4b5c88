// Encodes pictures the way the device firmware stores them, and lays an image reference table
// with its images into a firmware image.
//
// In the firmware an image is a block of pixel data in the display's column layout, followed
// directly by its 12-byte ImageDescriptor (pixel address, width, height, depth, three more
// bytes). The image reference table is a run of 4-byte little-endian firmware addresses, each
// pointing at a descriptor.
//
// Column layout: column x takes bytesPerColumn consecutive bytes starting at x *
// bytesPerColumn. Within a column pixel y = 0 comes first, packed from the least significant end
// of each byte. Depth 1 packs 8 pixels a byte, depth 2 four and depth 4 two; every other depth
// is stored with one plane only, 8 pixels a byte, holding bit 0 of each pixel value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "package_builder/package_builder.h"

namespace kelbo::build {

// A picture as the display shows it: each pixel holds a palette index.
struct Picture {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 1;
  // Row by row: the value of pixel (x, y) is values[y * width + x]. Empty means all 0.
  std::vector<uint32_t> values;

  uint32_t at(uint32_t x, uint32_t y) const;
  void set(uint32_t x, uint32_t y, uint32_t value);

  // A picture of the given size with every pixel 0.
  static Picture blank(uint16_t width, uint16_t height, uint8_t depth);
  // A picture whose pixels are pseudo-random values that fit `depth` (bit 0 only for depths
  // other than 1, 2 and 4), the same for the same seed.
  static Picture random(uint16_t width, uint16_t height, uint8_t depth, uint32_t seed);
};

// Bytes of one column in the column layout: (height + 7) / 8 for depth 1 and every depth other
// than 2 and 4, (height + 3) / 4 for depth 2, (height + 1) / 2 for depth 4.
size_t bytesPerColumn(uint8_t depth, uint16_t height);

// The pixel data of a picture in the column layout: width * bytesPerColumn bytes. The bits of a
// column's last byte beyond the height are 0.
Bytes encodePixels(const Picture& picture);

// The three bytes behind the depth in the descriptor that the image sign belongs to.
inline constexpr std::array<uint8_t, 3> kSignedDescriptorTail{0x01, 0x03, 0x00};

struct DescriptorFields {
  uint32_t pixelAddress = 0;  // firmware address of the first pixel byte
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  std::array<uint8_t, 3> tail{0, 0, 0};  // not interpreted by the device
};

// The 12-byte ImageDescriptor, little-endian.
Bytes encodeDescriptor(const DescriptorFields& fields);

// One image to place into a firmware image.
struct ImageRecipe {
  // The pixel data, as stored; encodePixels gives it for a picture. Any length is allowed.
  Bytes pixels;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  std::array<uint8_t, 3> tail{0, 0, 0};
  // The pixelAddress to store in place of the one that points at the pixel data.
  std::optional<uint32_t> pixelAddress;

  // The picture encoded in the column layout, with descriptor fields to match.
  static ImageRecipe of(const Picture& picture);
  // The 11 x 11 picture of depth 2 whose descriptor carries the image sign.
  static ImageRecipe signedImage(const Picture& picture);
};

// The 11 x 11 picture of depth 2 that the image sign describes, with pseudo-random pixels.
Picture signedPicture(uint32_t seed = 1);

// Where layImageTable put things, as offsets from the firmware image's first byte.
struct ImageTableLayout {
  std::vector<size_t> pixelOffsets;       // first pixel byte of each image
  std::vector<size_t> descriptorOffsets;  // each image's descriptor
  size_t tableOffset = 0;                 // the first table entry
  size_t tableEnd = 0;                    // one past the last entry written
};

// Places each image (pixel data, then descriptor) into `firmware` one behind the other from
// `imagesAt` on, and the table from `tableAt` on: one entry per image, in order, each the
// firmware address of the image's descriptor. `loadAddress` is the firmware address of the
// firmware image's first byte, so the firmware address of offset o is loadAddress + o. Further
// entries (`extraEntries`, raw words) follow the last image's entry, for tables that end on a
// word that fails the walk's tests. `firmware` grows as needed. For the walk to find the table
// the first image should be ImageRecipe::signedImage and the table should lie behind it.
ImageTableLayout layImageTable(ByteImage& firmware, size_t imagesAt, size_t tableAt,
                               uint32_t loadAddress, std::span<const ImageRecipe> images,
                               std::span<const uint32_t> extraEntries = {});

}  // namespace kelbo::build
