/*
 * Builds language-string data in a firmware image. putLanguages lays the segments back to back,
 * then writes the marker pair and the address table, whose first word is the pair's middle word.
 * The other helpers also work alone for handmade images.
 */
#include "package_builder/string_table.h"

namespace kelbo::build {

Bytes referenceMarker() {
  return {0x00, 0x00, 0xE4, 0x04};
}

Bytes stringSign() {
  return {'E', 'n', 'g', 'l', 'i', 's', 'h', 0x00, 'J', 'A', 'N', 0x00};
}

Bytes stringSegment(std::initializer_list<std::string_view> strings) {
  Bytes out;
  for (std::string_view text : strings) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

void putReferencePair(ByteImage& image, size_t offset, uint32_t word) {
  // The marker takes 4 bytes, so the word lands at +4 and the closing marker at +8: 12 bytes in
  // all.
  image.put(offset, referenceMarker()).putLe32(offset + 4, word).put(offset + 8, referenceMarker());
}

void putStringReferences(ByteImage& image, size_t offset, std::span<const uint32_t> addresses) {
  for (size_t k = 0; k < addresses.size(); ++k) {
    image.putLe32(offset + 8 * k, addresses[k]);
  }
}

LanguagePlacement putLanguages(ByteImage& image, const LanguageLayout& layout) {
  LanguagePlacement placed;
  size_t offset = layout.segmentsOffset;
  placed.boundaries.push_back(offset);
  for (const Bytes& segment : layout.segments) {
    image.put(offset, segment);
    offset += segment.size();
    placed.boundaries.push_back(offset);
  }
  std::vector<uint32_t> addresses;
  // N segments give N + 1 boundaries; with the defaults the first address is 0x10000000 + 0x100 =
  // 0x10000100.
  for (size_t boundary : placed.boundaries) {
    addresses.push_back(layout.loadAddress + static_cast<uint32_t>(boundary));
  }
  placed.strSegAddr = addresses.front();
  // The table starts at the pair's middle word, so putStringReferences rewrites that word with the
  // same address. With the defaults and two segments the words are at 0x24, 0x2C and 0x34.
  placed.tableOffset = layout.pairOffset + 4;
  putReferencePair(image, layout.pairOffset, placed.strSegAddr);
  putStringReferences(image, placed.tableOffset, addresses);
  return placed;
}

}  // namespace kelbo::build
