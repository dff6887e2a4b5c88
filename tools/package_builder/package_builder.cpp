/*
 * Assembles test packages as one byte vector: buildPackage concatenates magic, header rest, a
 * segment record, loader and boot segment, a second record, firmware and trailer. Record sizes
 * default to those regions, so a recipe overrides only the values a test cares about.
 * firmwareStart matches this layout only while magic and headerRest together take kHeaderSize
 * bytes. ByteImage lets callers patch bytes at any offset, growing as needed.
 */
#include "package_builder/package_builder.h"

#include <algorithm>

namespace kelbo::build {

// Only grows the buffer, never shrinks it; the new bytes are zero.
void ByteImage::reach(size_t end) {
  if (bytes_.size() < end) {
    bytes_.resize(end, 0);
  }
}

ByteImage& ByteImage::put(size_t offset, std::span<const uint8_t> data) {
  reach(offset + data.size());
  // reach has already made offset + data.size() valid, so the copy stays in bounds.
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

ByteImage& ByteImage::put(size_t offset, std::initializer_list<uint8_t> data) {
  return put(offset, std::span<const uint8_t>(data.begin(), data.size()));
}

ByteImage& ByteImage::putText(size_t offset, std::string_view text) {
  return put(offset,
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ByteImage& ByteImage::putLe16(size_t offset, uint16_t value) {
  // Low byte first: 0x1234 becomes 34 12.
  return put(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

ByteImage& ByteImage::putLe32(size_t offset, uint32_t value) {
  return put(offset, le32(value));
}

// Unlike reach, this can also shrink the buffer, and new bytes get fill rather than zero.
ByteImage& ByteImage::resize(size_t size, uint8_t fill) {
  bytes_.resize(size, fill);
  return *this;
}

Bytes le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// 4 + 7 + 4 gives the 15 bytes of kRecordSize; a negative payload such as -1 is stored as FF FF FF
// FF.
Bytes segmentRecord(uint32_t blockSize, int32_t payloadSize) {
  Bytes record = le32(blockSize);
  record.insert(record.end(), 7, 0);
  const Bytes payload = le32(static_cast<uint32_t>(payloadSize));
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

size_t firmwareStart(const PackageRecipe& recipe) {
  return kHeaderSize + kRecordSize + recipe.loader.size() + recipe.bootSegment.size() + kRecordSize;
}

Bytes buildPackage(const PackageRecipe& recipe) {
  Bytes out(recipe.magic.begin(), recipe.magic.end());
  out.insert(out.end(), recipe.headerRest.begin(), recipe.headerRest.end());
  // With the default loader and boot segment this is 16 + 0x4000 = 16400, and the block size
  // defaults to 16410; a negative p1 wraps in the unsigned sum, so -1 gives 9.
  const int32_t p1 = recipe.firstPayloadSize.value_or(
      static_cast<int32_t>(recipe.loader.size() + recipe.bootSegment.size()));
  const Bytes first =
      segmentRecord(recipe.firstBlockSize.value_or(static_cast<uint32_t>(p1) + 10), p1);
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), recipe.loader.begin(), recipe.loader.end());
  out.insert(out.end(), recipe.bootSegment.begin(), recipe.bootSegment.end());
  const int32_t p2 =
      recipe.secondPayloadSize.value_or(static_cast<int32_t>(recipe.firmware.size()));
  const Bytes second =
      segmentRecord(recipe.secondBlockSize.value_or(static_cast<uint32_t>(p2) + 10), p2);
  out.insert(out.end(), second.begin(), second.end());
  out.insert(out.end(), recipe.firmware.begin(), recipe.firmware.end());
  out.insert(out.end(), recipe.trailer.begin(), recipe.trailer.end());
  return out;
}

void fixChecksum(Bytes& bytes) {
  if (bytes.empty()) {
    return;
  }
  uint8_t sum = 0;
  // Every byte but the last is summed, so the old checksum byte does not count.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  bytes.back() = static_cast<uint8_t>(-sum);
}

}  // namespace kelbo::build
