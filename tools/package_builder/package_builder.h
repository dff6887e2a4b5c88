// Assembles packages from named fields, for the tests, the demo package and the benchmark.
// Every field has a sound default, so a test names only what it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo::build {

using Bytes = std::vector<uint8_t>;

// A byte buffer that grows to take whatever is placed in it.
class ByteImage {
 public:
  explicit ByteImage(size_t size = 0, uint8_t fill = 0) : bytes_(size, fill) {}

  ByteImage& put(size_t offset, std::span<const uint8_t> data);
  ByteImage& put(size_t offset, std::initializer_list<uint8_t> data);
  ByteImage& putText(size_t offset, std::string_view text);
  ByteImage& putLe16(size_t offset, uint16_t value);
  ByteImage& putLe32(size_t offset, uint32_t value);
  ByteImage& resize(size_t size, uint8_t fill = 0);

  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

 private:
  void reach(size_t end);
  Bytes bytes_;
};

inline constexpr size_t kHeaderSize = 45;
inline constexpr size_t kRecordSize = 15;
inline constexpr size_t kBootSegmentSize = 0x4000;

struct PackageRecipe {
  std::string magic = "KpGr";
  Bytes headerRest = Bytes(kHeaderSize - 4, 0);       // the rest of the 45-byte header
  Bytes loader = Bytes(16, 0x4C);                     // 'L'
  Bytes bootSegment = Bytes(kBootSegmentSize, 0x42);  // 'B'
  Bytes firmware;
  Bytes trailer;  // whatever follows the firmware image
  // Record fields; by default consistent with the regions above.
  std::optional<int32_t> firstPayloadSize;
  std::optional<uint32_t> firstBlockSize;
  std::optional<int32_t> secondPayloadSize;
  std::optional<uint32_t> secondBlockSize;
};

// The 15-byte segment record: blockSize, seven uninterpreted bytes, payloadSize.
Bytes segmentRecord(uint32_t blockSize, int32_t payloadSize);

Bytes buildPackage(const PackageRecipe& recipe);

// Package offset of the firmware image's first byte.
size_t firmwareStart(const PackageRecipe& recipe);

// Sets the last byte so that all bytes add up to 0 modulo 256.
void fixChecksum(Bytes& bytes);

// Little-endian bytes of a 32-bit value.
Bytes le32(uint32_t value);

}  // namespace kelbo::build
