/*
 * Turns Pictures into the firmware's column-layout pixel bytes and 12-byte descriptors, and lays
 * them with a reference table into a ByteImage. encodePixels packs each pixel into storedBits
 * bits, ImageRecipe::of pairs those bytes with matching descriptor fields, and layImageTable
 * writes each recipe's pixels and descriptor back to back before writing table entries that point
 * at the descriptors. Offsets in the ByteImage become firmware addresses by adding loadAddress.
 */
#include "package_builder/image_encoder.h"

namespace kelbo::build {

namespace {

// Bits per stored pixel: 2 and 4 for those depths, 1 for every other depth.
unsigned storedBits(uint8_t depth) {
  return depth == 2 || depth == 4 ? depth : 1;
}

}  // namespace

uint32_t Picture::at(uint32_t x, uint32_t y) const {
  // Empty values stands for an all-zero picture, so reading needs no storage; set allocates width
  // * height zeros on its first write.
  if (values.empty()) {
    return 0;
  }
  return values.at(static_cast<size_t>(y) * width + x);
}

void Picture::set(uint32_t x, uint32_t y, uint32_t value) {
  if (values.empty()) {
    values.assign(static_cast<size_t>(width) * height, 0);
  }
  values.at(static_cast<size_t>(y) * width + x) = value;
}

Picture Picture::blank(uint16_t width, uint16_t height, uint8_t depth) {
  return Picture{width, height, depth, std::vector<uint32_t>(size_t{width} * height, 0)};
}

Picture Picture::random(uint16_t width, uint16_t height, uint8_t depth, uint32_t seed) {
  Picture picture = blank(width, height, depth);
  // Keeps only the stored bits: mask 3 for depth 2, 0xF for depth 4, 1 for any other depth.
  const uint32_t mask = (uint32_t{1} << storedBits(depth)) - 1;
  // Mixes the seed so that seed 0 still starts from the nonzero state 0x9E3779B9.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (uint32_t& value : picture.values) {
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    value = (state >> 7) & mask;
  }
  return picture;
}

size_t bytesPerColumn(uint8_t depth, uint16_t height) {
  const size_t perByte = 8 / storedBits(depth);
  // Rounds up to whole bytes: height 11 at depth 2 packs 4 pixels a byte, giving (11 + 3) / 4 = 3
  // bytes.
  return (size_t{height} + perByte - 1) / perByte;
}

Bytes encodePixels(const Picture& picture) {
  const unsigned bits = storedBits(picture.depth);
  const unsigned perByte = 8 / bits;
  const uint32_t mask = (uint32_t{1} << bits) - 1;
  const size_t column = bytesPerColumn(picture.depth, picture.height);
  Bytes out(column * picture.width, 0);
  for (uint32_t x = 0; x < picture.width; ++x) {
    for (uint32_t y = 0; y < picture.height; ++y) {
      const uint32_t value = picture.at(x, y) & mask;
      // For depth 2 and y = 5 the value goes into byte 1 of the column at shift 2; masking and the
      // zeroed buffer keep padding bits 0.
      out[x * column + y / perByte] |= static_cast<uint8_t>(value << (y % perByte * bits));
    }
  }
  return out;
}

Bytes encodeDescriptor(const DescriptorFields& fields) {
  ByteImage d(12);
  d.putLe32(0, fields.pixelAddress);
  d.putLe16(4, fields.width);
  d.putLe16(6, fields.height);
  d.put(8, {fields.depth, fields.tail[0], fields.tail[1], fields.tail[2]});
  return d.bytes();
}

ImageRecipe ImageRecipe::of(const Picture& picture) {
  ImageRecipe recipe;
  recipe.pixels = encodePixels(picture);
  recipe.width = picture.width;
  recipe.height = picture.height;
  recipe.depth = picture.depth;
  return recipe;
}

ImageRecipe ImageRecipe::signedImage(const Picture& picture) {
  ImageRecipe recipe = of(picture);
  recipe.tail = kSignedDescriptorTail;
  return recipe;
}

Picture signedPicture(uint32_t seed) {
  return Picture::random(11, 11, 2, seed);
}

ImageTableLayout layImageTable(ByteImage& firmware, size_t imagesAt, size_t tableAt,
                               uint32_t loadAddress, std::span<const ImageRecipe> images,
                               std::span<const uint32_t> extraEntries) {
  ImageTableLayout layout;
  size_t at = imagesAt;
  for (const ImageRecipe& image : images) {
    // The descriptor follows the pixel data with no alignment: 33 pixel bytes at 0x100 put it at
    // 0x121, and the next image at 0x12D.
    const size_t descriptorAt = at + image.pixels.size();
    firmware.put(at, image.pixels);
    const auto pixelAddress = static_cast<uint32_t>(loadAddress + at);
    firmware.put(descriptorAt,
                 encodeDescriptor({image.pixelAddress.value_or(pixelAddress), image.width,
                                   image.height, image.depth, image.tail}));
    layout.pixelOffsets.push_back(at);
    layout.descriptorOffsets.push_back(descriptorAt);
    at = descriptorAt + 12;
  }
  layout.tableOffset = tableAt;
  size_t entry = tableAt;
  // Entries point at descriptors, not at pixel data, in the order of images.
  for (size_t descriptorAt : layout.descriptorOffsets) {
    firmware.putLe32(entry, static_cast<uint32_t>(loadAddress + descriptorAt));
    entry += 4;
  }
  // Raw words follow the image entries unchanged, so tableEnd counts them too.
  for (uint32_t word : extraEntries) {
    firmware.putLe32(entry, word);
    entry += 4;
  }
  layout.tableEnd = entry;
  return layout;
}

}  // namespace kelbo::build
